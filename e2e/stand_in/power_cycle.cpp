// The power-cycle service, present when the scenario says so. It hands out
// the scenario's cycle data and returns from the request, as a platform
// does that defers the cycle to its next reset.
#include "core/platform_components.h"
#include "e2e/stand_in/stand_in.h"

namespace {

POWER_CYCLE_PROTOCOL gPowerCycle;

UINT64 EFIAPI LookupCycleData(const EFI_GUID* Guid, UINTN* CycleData) {
  TextLine Entry;
  Entry.Text("PowerCycleProtocol.LookupCycleData(");
  if (Guid == nullptr) {
    Entry.Text("NULL");
  } else {
    Entry.Guid(*Guid);
  }
  if (CycleData != nullptr) *CycleData = gStandIn.Scenario.PowerCycleData;
  RecordCall(
      Entry.Text(") -> ").Hex(gStandIn.Scenario.PowerCycleCookie).Text(", X ").Hex(gStandIn.Scenario.PowerCycleData));
  return gStandIn.Scenario.PowerCycleCookie;
}

EFI_STATUS EFIAPI RequestPowerCycle(POWER_CYCLE_PROTOCOL* This, UINTN Request, UINTN CycleData, UINT64 Cookie) {
  TextLine Entry;
  Entry.Text("PowerCycleProtocol.RequestPowerCycle(").Text(This == &gPowerCycle ? "This" : "wrong This").Text(", ");
  Entry.Hex(Request).Text(", ").Hex(CycleData).Text(", ").Hex(Cookie);
  RecordCall(Entry.Text(") -> ").Status(EFI_SUCCESS));
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS InstallPowerCycle(EFI_HANDLE* Handle) {
  gPowerCycle.RequestPowerCycle = RequestPowerCycle;
  gPowerCycle.LookupCycleData = LookupCycleData;
  return gStandIn.BootServices->InstallProtocolInterface(Handle, &POWER_CYCLE_PROTOCOL::Guid, EFI_NATIVE_INTERFACE,
                                                         &gPowerCycle);
}
