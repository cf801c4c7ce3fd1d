#include "display/edid_discovery.h"

#include "core/debug_log.h"
#include "core/debug_text.h"
#include "core/driver_events.h"
#include "core/memory.h"
#include "core/module_globals.h"
#include "display/device_path.h"
#include "display/display_state.h"
#include "display/edid_block.h"
#include "display/legacy_display.h"
#include "display/protocol_notify.h"
#include "display/video_bios_edid.h"
#include "uefi/legacy_bios.h"

namespace {

// ACPI _ADR of a display output: bits 11:8 the display type (4: internal
// flat panel), bits 7:4 the port attachment. The platform's panel addresses
// are 80010100h behind the discrete GPU and 80010160h on the integrated GPU,
// so 80010100h with any attachment counts too.
constexpr UINT32 kAcpiAdrDisplayTypeMask = 0x00000F00u;
constexpr UINT32 kAcpiAdrDisplayTypeInternalPanel = 0x00000400u;
constexpr UINT32 kAcpiAdrPortAttachmentMask = 0x000000F0u;
constexpr UINT32 kPlatformPanelAdr = 0x80010100u;

// The real-mode buffer for the video BIOS must lie wholly below 1 MiB.
constexpr EFI_PHYSICAL_ADDRESS kHighestRealModePageAddress = 0xFFFFF;

const EFI_DEVICE_PATH_PROTOCOL* NextNode(const EFI_DEVICE_PATH_PROTOCOL* Node) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(reinterpret_cast<const UINT8*>(Node) +
                                                           DevicePathNodeLength(Node));
}

bool IsEndOfEntirePath(const EFI_DEVICE_PATH_PROTOCOL* Node) {
  return Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

// An _ADR node is judged on its first _ADR value; a node too short to hold
// one names no output.
bool IsPanelOutputNode(const EFI_DEVICE_PATH_PROTOCOL* Node) {
  if (Node->Type != ACPI_DEVICE_PATH || Node->SubType != ACPI_ADR_DP) return false;
  if (DevicePathNodeLength(Node) < sizeof(ACPI_ADR_DEVICE_PATH)) return false;
  return IsPanelOutputAddress(reinterpret_cast<const ACPI_ADR_DEVICE_PATH*>(Node)->ADR);
}

VOID* HandleInterface(EFI_HANDLE Handle, const EFI_GUID& Guid) {
  VOID* Interface = nullptr;
  if (gModule.BootServices->HandleProtocol(Handle, &Guid, &Interface).IsError()) return nullptr;
  return Interface;
}

// The panel's EDID Discovered interface if Handle is on the panel output.
EFI_EDID_DISCOVERED_PROTOCOL* PanelEdidOn(EFI_HANDLE Handle) {
  const auto* Path =
      static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(HandleInterface(Handle, EFI_DEVICE_PATH_PROTOCOL::Guid));
  if (Path == nullptr) {
    LogInfo("panel", "handle %llXh: EDID Discovered without a device path, passed over",
            reinterpret_cast<UINTN>(Handle));
    return nullptr;
  }
  EFI_EDID_DISCOVERED_PROTOCOL* Edid;
  if (FindPanelEdid(Handle, Path, &Edid).IsError()) return nullptr;
  return Edid;
}

EFI_EDID_DISCOVERED_PROTOCOL* FindPanelEdidNow() {
  UINTN HandleCount = 0;
  EFI_HANDLE* Handles = nullptr;
  const EFI_STATUS Located = gModule.BootServices->LocateHandleBuffer(
      ByProtocol, &EFI_EDID_DISCOVERED_PROTOCOL::Guid, nullptr, &HandleCount, &Handles);
  if (Located.IsError()) {
    LogInfo("panel", "no EDID Discovered instance yet (%s)", DebugStatus(Located).Text);
    return nullptr;
  }
  EFI_EDID_DISCOVERED_PROTOCOL* Found = nullptr;
  for (UINTN Index = 0; Index < HandleCount && Found == nullptr; ++Index) Found = PanelEdidOn(Handles[Index]);
  IgnoreStatus(gModule.BootServices->FreePool(Handles));
  if (Found == nullptr) LogInfo("panel", "none of %llXh EDID Discovered instances is on the panel output", HandleCount);
  return Found;
}

}  // namespace

bool IsPanelOutputAddress(UINT32 Adr) {
  return (Adr & ~kAcpiAdrPortAttachmentMask) == kPlatformPanelAdr ||
         (Adr & kAcpiAdrDisplayTypeMask) == kAcpiAdrDisplayTypeInternalPanel;
}

void StartPanelEdidDiscovery() {
  if (EFI_EDID_DISCOVERED_PROTOCOL* Found = FindPanelEdidNow()) {
    IgnoreStatus(HandlePanelEdid(Found));
    return;
  }
  const EFI_STATUS Registered = NotifyOnProtocolInstall(EFI_EDID_DISCOVERED_PROTOCOL::Guid, OnEdidDiscoveredNotify,
                                                        &gDisplay.EdidNotifyRegistration);
  if (Registered.IsError()) {
    LogWarning("panel", "no notification of EDID Discovered instances (%s): the panel is not identified on this boot",
               DebugStatus(Registered).Text);
  } else {
    LogInfo("panel", "waiting for the panel's EDID Discovered instance");
  }
}

// Each LocateHandle call yields the next handle installed since the last
// one, until none is left; the event stays open until the panel shows up.
VOID EFIAPI OnEdidDiscoveredNotify(EFI_EVENT Event, VOID* /*Context*/) {
  for (;;) {
    EFI_HANDLE Handle;
    UINTN BufferSize = sizeof(Handle);
    if (gModule.BootServices
            ->LocateHandle(ByRegisterNotify, nullptr, gDisplay.EdidNotifyRegistration, &BufferSize, &Handle)
            .IsError()) {
      return;
    }
    if (EFI_EDID_DISCOVERED_PROTOCOL* Found = PanelEdidOn(Handle)) {
      // Closed before identification runs, so the chain runs once.
      if (CloseForSingleRun(Event, &gDisplay.PanelEdidNotifyRan)) {
        IgnoreStatus(HandlePanelEdid(Found));
      } else {
        LogInfo("panel", "EDID Discovered notification after the panel was found: nothing done");
      }
      return;
    }
  }
}

// The path comes from another driver and carries no size: it is walked only
// once it is known to end within kMaxOutputDevicePathSize. All instances of
// a multi-instance path are searched.
EFI_STATUS FindPanelEdid(EFI_HANDLE Handle, const EFI_DEVICE_PATH_PROTOCOL* DevicePath,
                         EFI_EDID_DISCOVERED_PROTOCOL** Edid) {
  if (!DevicePathIsValid(DevicePath, kMaxOutputDevicePathSize)) {
    LogWarning("panel", "handle %llXh: device path refused, no valid end within %llXh bytes",
               reinterpret_cast<UINTN>(Handle), kMaxOutputDevicePathSize);
    return EFI_NOT_FOUND;
  }
  for (const EFI_DEVICE_PATH_PROTOCOL* Node = DevicePath; !IsEndOfEntirePath(Node); Node = NextNode(Node)) {
    if (!IsPanelOutputNode(Node)) continue;
    const UINT32 Adr = reinterpret_cast<const ACPI_ADR_DEVICE_PATH*>(Node)->ADR;
    if (VOID* Interface = HandleInterface(Handle, EFI_EDID_DISCOVERED_PROTOCOL::Guid)) {
      *Edid = static_cast<EFI_EDID_DISCOVERED_PROTOCOL*>(Interface);
      LogInfo("panel", "%s: panel output _ADR %Xh, EDID Discovered of %Xh bytes taken",
              DebugDevicePath(DevicePath).Text, Adr, (*Edid)->SizeOfEdid);
      return EFI_SUCCESS;
    }
    LogInfo("panel", "%s: panel output _ADR %Xh but no EDID Discovered, walk goes on", DebugDevicePath(DevicePath).Text,
            Adr);
  }
  LogInfo("panel", "%s: no panel output", DebugDevicePath(DevicePath).Text);
  return EFI_NOT_FOUND;
}

// Under the CSM the found instance only shows that the panel output exists;
// the EDID identified is the one the video BIOS reads.
EFI_STATUS HandlePanelEdid(const PANEL_EDID_DESCRIPTOR* Found) {
  VOID* LegacyBios = nullptr;
  if (gModule.BootServices->LocateProtocol(&EFI_LEGACY_BIOS_PROTOCOL::Guid, nullptr, &LegacyBios).IsError() ||
      LegacyBios == nullptr) {
    LogInfo("panel", "no CSM: the EDID Discovered instance's own EDID goes to identification");
    return IdentifyPanel(Found);
  }
  gDisplay.LegacyBiosInterface = static_cast<EFI_LEGACY_BIOS_PROTOCOL*>(LegacyBios);

  // Without the integrated GPU the discrete GPU's video BIOS drives the
  // boot display; it is told which one first.
  const UINT8 GraphicsMode = gModule.PlatformNvsArea->GraphicsMode;
  LogInfo("panel", "CSM present, GraphicsMode %Xh: EDID read through the video BIOS%s", GraphicsMode,
          (GraphicsMode & kGraphicsModeIntegratedGpu) == 0 ? ", after the display selection" : "");
  if ((GraphicsMode & kGraphicsModeIntegratedGpu) == 0) SelectLegacyDisplay();

  EFI_PHYSICAL_ADDRESS Page = kHighestRealModePageAddress;
  const EFI_STATUS Allocated = gModule.BootServices->AllocatePages(AllocateMaxAddress, EfiBootServicesData, 1, &Page);
  if (Allocated.IsError()) {
    LogError("panel", "no page below 1 MiB for the video BIOS (%s): panel not identified", DebugStatus(Allocated).Text);
    return Allocated;
  }

  // A failed or skipped read leaves the block all zero, which
  // identification refuses.
  UINT8 Edid[kEdidBlockSize];
  FillBytes(Edid, 0, sizeof(Edid));
  const EFI_STATUS Read = ReadEdidThroughVideoBios(Edid, Page);
  if (Read.IsError()) {
    LogError("panel", "video BIOS page %llXh not freed (%s): panel not identified", Page, DebugStatus(Read).Text);
    return Read;
  }

  const PANEL_EDID_DESCRIPTOR ReadBack = {kEdidBlockSize, Edid};
  return IdentifyPanel(&ReadBack);
}
