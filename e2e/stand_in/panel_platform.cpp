// The panel platform hooks: the switchable-graphics state and the boot
// status flag come from the scenario; every other member is recorded as a
// call that should not have been made.
#include "core/platform_components.h"
#include "e2e/stand_in/stand_in.h"

namespace {

PANEL_PLATFORM_PROTOCOL gPanelPlatform;

const char* ThisName(PANEL_PLATFORM_PROTOCOL* This) { return This == &gPanelPlatform ? "This" : "wrong This"; }

// One value goes both to the trace and to the caller, so the two cannot differ.
BOOLEAN Answer(const char* Member, PANEL_PLATFORM_PROTOCOL* This, BOOLEAN Value) {
  TextLine Entry;
  RecordCall(Entry.Text("PanelPlatformProtocol.").Text(Member).Text("(").Text(ThisName(This)).Text(") -> ").Hex(Value));
  return Value;
}

BOOLEAN EFIAPI IsSwitchableGraphics(PANEL_PLATFORM_PROTOCOL* This) {
  return Answer("IsSwitchableGraphics", This, gStandIn.Scenario.SwitchableGraphics);
}

BOOLEAN EFIAPI GetBootStatusFlag(PANEL_PLATFORM_PROTOCOL* This) {
  return Answer("GetBootStatusFlag", This, gStandIn.Scenario.BootStatusFlag);
}

// Accepts any switch number and keeps no state: the trace entry is the only effect.
EFI_STATUS EFIAPI SetSwitchState(PANEL_PLATFORM_PROTOCOL* This, UINT8 Switch, BOOLEAN On) {
  TextLine Entry;
  RecordCall(Entry.Text("PanelPlatformProtocol.SetSwitchState(")
                 .Text(ThisName(This))
                 .Text(", ")
                 .Hex(Switch)
                 .Text(", ")
                 .Hex(On)
                 .Text(") -> ")
                 .Status(EFI_SUCCESS));
  return EFI_SUCCESS;
}

// Leaves the block untouched. The trace gives its place as an offset, not an address: with the
// area at 1000h, a block at 1010h shows as NVS+10h.
BOOLEAN EFIAPI ApplyPanelHook(PANEL_PLATFORM_PROTOCOL* This, UINT32 Reserved, UINT32 PanelIndex, UINT8* Block) {
  TextLine Entry;
  Entry.Text("PanelPlatformProtocol.ApplyPanelHook(").Text(ThisName(This)).Text(", ").Hex(Reserved).Text(", ");
  Entry.Hex(PanelIndex).Text(", ");
  // A block below the area wraps to a huge offset, which the first comparison below rules out.
  // With a size of 100h, offset FFh is inside and 100h is outside.
  const UINTN Offset = static_cast<UINTN>(Block - gStandIn.NvsArea);
  if (Block >= gStandIn.NvsArea && Offset < gStandIn.NvsAreaSize) {
    Entry.Text("NVS+").Hex(Offset);
  } else {
    Entry.Text("outside the NVS area");
  }
  RecordCall(Entry.Text(") -> ").Hex(FALSE));
  return FALSE;
}

// Each slot gets its own instance, so the entry can give the member's index. It declares no
// parameters and ignores whatever the caller passes.
template <int Member>
UINTN EFIAPI UnexpectedMember() {
  TextLine Entry;
  RecordCall(Entry.Text("PanelPlatformProtocol.Member").Decimal(Member).Text(" unexpected"));
  return EFI_UNSUPPORTED.Value;
}

// Fills members 0 to Member.
template <int Member>
void FillUnexpectedMembers(VOID** Slots) {
  // The recursion runs down to slot 0, where if constexpr drops the call, so no instance with a
  // negative index is made.
  Slots[Member] = reinterpret_cast<VOID*>(&UnexpectedMember<Member>);
  if constexpr (Member > 0) FillUnexpectedMembers<Member - 1>(Slots);
}

}  // namespace

EFI_STATUS InstallPanelPlatform(EFI_HANDLE* Handle) {
  // Treats the protocol as an array of pointers: a size of four pointers would fill slots 0 to 3.
  // This must come first, because it overwrites every slot, including the four served ones set
  // next.
  FillUnexpectedMembers<sizeof(PANEL_PLATFORM_PROTOCOL) / sizeof(VOID*) - 1>(reinterpret_cast<VOID**>(&gPanelPlatform));
  gPanelPlatform.ApplyPanelHook = ApplyPanelHook;
  gPanelPlatform.IsSwitchableGraphics = IsSwitchableGraphics;
  gPanelPlatform.GetBootStatusFlag = GetBootStatusFlag;
  gPanelPlatform.SetSwitchState = SetSwitchState;
  return gStandIn.BootServices->InstallProtocolInterface(Handle, &PANEL_PLATFORM_PROTOCOL::Guid, EFI_NATIVE_INTERFACE,
                                                         &gPanelPlatform);
}
