#include "display/opregion_update.h"

#include "core/debug_log.h"
#include "core/debug_text.h"
#include "core/driver_events.h"
#include "core/memory.h"
#include "core/module_globals.h"
#include "core/setup_variables.h"
#include "display/brightness_levels.h"
#include "display/display_state.h"
#include "display/edid_block.h"
#include "display/igd_opregion.h"
#include "display/panel_record_table.h"
#include "display/protocol_notify.h"

namespace {

// The platform's configuration driver installs a protocol under the GUID of
// its variables once the platform is configured, which is when the graphics
// initialisation has published the OpRegion.
constexpr const EFI_GUID& kPlatformConfigurationProtocolGuid = kZorvikConfigGuid;

constexpr UINT32 kPanelHeaderEdidPresent = 1;
constexpr UINT32 kLidOpen = 1;
constexpr UINT32 kLidClosed = 0;
constexpr UINT32 kUndocked = 0;
constexpr UINT32 kFirstToggleListEntry = 0;
constexpr UINT32 kFullBrightnessRequest = kBclpValid | 0xFF;

static_assert(kBrightnessDutyRows == sizeof(kPanelRecordTable) / sizeof(kPanelRecordTable[0]) - 1,
              "one duty-cycle row per panel record");

EFI_STATUS LocateOpRegionProtocol(IGD_OPREGION_PROTOCOL** Protocol) {
  VOID* Interface = nullptr;
  const EFI_STATUS Located = gModule.BootServices->LocateProtocol(&IGD_OPREGION_PROTOCOL::Guid, nullptr, &Interface);
  *Protocol = static_cast<IGD_OPREGION_PROTOCOL*>(Interface);
  return Located;
}

}  // namespace

EFI_STATUS StartOpRegionUpdate() {
  IGD_OPREGION_PROTOCOL* Protocol;
  const EFI_STATUS Located = LocateOpRegionProtocol(&Protocol);
  if (!Located.IsError()) {
    LogInfo("opregion", "IGD OpRegion protocol present: updated now");
    IgnoreStatus(UpdateOpRegion());
    return Located;
  }
  VOID* Registration;
  const EFI_STATUS Registered =
      NotifyOnProtocolInstall(kPlatformConfigurationProtocolGuid, OnOpRegionNotify, &Registration);
  if (Registered.IsError()) {
    LogWarning("opregion", "IGD OpRegion protocol missing (%s) and no notification of the platform configuration "
               "protocol (%s): OpRegion not written", DebugStatus(Located).Text, DebugStatus(Registered).Text);
  } else {
    LogInfo("opregion", "IGD OpRegion protocol missing (%s): deferred to the platform configuration protocol",
            DebugStatus(Located).Text);
  }
  return Registered;
}

// One attempt only: whether or not the OpRegion is there by now, the event
// is gone.
VOID EFIAPI OnOpRegionNotify(EFI_EVENT Event, VOID* /*Context*/) {
  if (!CloseForSingleRun(Event, &gDisplay.OpRegionNotifyRan)) return;
  LogInfo("opregion", "platform configuration protocol installed: the deferred update's one attempt");
  IgnoreStatus(UpdateOpRegion());
}

EFI_STATUS UpdateOpRegion() {
  IGD_OPREGION_PROTOCOL* Protocol;
  const EFI_STATUS Located = LocateOpRegionProtocol(&Protocol);
  if (Located.IsError()) {
    LogWarning("opregion", "IGD OpRegion protocol missing (%s): OpRegion not written", DebugStatus(Located).Text);
    return Located;
  }
  // A protocol with no OpRegion behind it leaves nothing to write.
  if (Protocol == nullptr || Protocol->OpRegion == nullptr) {
    LogWarning("opregion", "IGD OpRegion protocol %llXh names no OpRegion: nothing written",
               reinterpret_cast<UINTN>(Protocol));
    return EFI_NOT_FOUND;
  }
  IGD_OPREGION* OpRegion = Protocol->OpRegion;
  const PLATFORM_NVS_AREA* Nvs = gModule.PlatformNvsArea;

  // The graphics driver reads the panel's EDID from mailbox 5.
  FillBytes(&OpRegion->Mailbox5, 0, sizeof(OpRegion->Mailbox5));
  OpRegion->Mailbox5.PHED = kPanelHeaderEdidPresent;
  CopyBytes(OpRegion->Mailbox5.BDDC, Nvs->PanelEdid, kEdidBlockSize);

  EC_ACCESS_PROTOCOL* Ec = gModule.Ec;
  const UINT8 SystemStatus = Ec->Read(Ec, EcSystemStatus);
  const UINT32 Lid = (SystemStatus & kEcSystemStatusLidOpen) != 0 ? kLidOpen : kLidClosed;
  OpRegion->CLID = Lid;
  OpRegion->CDCK = kUndocked;
  OpRegion->TIDX = kFirstToggleListEntry;
  OpRegion->BCLP = kFullBrightnessRequest;

  // PanelIndex lies in platform memory and is read again here, maybe long
  // after identification wrote it: a value without a row of its own gets
  // the levels of record 0, as an unknown panel class does.
  const UINT8 PanelIndex = Nvs->PanelIndex;
  const UINTN Row = PanelIndex < kBrightnessDutyRows ? PanelIndex : 0;
  for (UINTN Level = 0; Level < kBrightnessLevelCount; ++Level) OpRegion->BCLM[Level] = BclmEntry(Row, Level);
  LogInfo("opregion", "OpRegion %llXh: PHED 1, BDDC = PanelEdid, CLID %Xh (EC 46h %Xh), BCLP %Xh, BCLM row %llXh "
          "(PanelIndex %Xh)", reinterpret_cast<UINTN>(OpRegion), Lid, SystemStatus, kFullBrightnessRequest, Row,
          PanelIndex);
  return Located;
}
