#include "driver/driver_main.h"

#include "core/boot_status_byte.h"
#include "core/debug_log.h"
#include "core/debug_text.h"
#include "core/locate_interface.h"
#include "core/memory.h"
#include "core/module_globals.h"
#include "core/pcd_token_number.h"
#include "core/setup_variables.h"
#include "display/console_output.h"
#include "display/edid_discovery.h"
#include "display/panel_record_table.h"
#include "driver/startup_services.h"
#include "hw/cpu.h"
#include "hw/pci_config.h"
#include "uefi/guids.h"
#include "uefi/hob.h"

namespace {

constexpr hw::PciConfigAddress kIntegratedGpuId = hw::PciAddress(0, 2, 0, 0x00);
constexpr hw::PciConfigAddress kPegRootPortId = hw::PciAddress(0, 1, 0, 0x00);
constexpr UINT32 kAbsentFunction = 0xFFFFFFFFu;

template <typename Protocol>
Protocol* LocateComponent() {
  return static_cast<Protocol*>(LocateInterface(Protocol::Guid));
}

// Reads a variable into Buffer; a stored value shorter than MinimumSize is as
// unusable as a missing one, since the bytes past its end were never filled.
// Label is the name as the log writes it.
EFI_STATUS ReadSetupVariable(const CHAR16* Name, const char* Label, const EFI_GUID& Guid, UINT32* Attributes,
                             UINTN BufferSize, UINTN MinimumSize, VOID* Buffer, UINTN* SizeRead) {
  FillBytes(Buffer, 0, BufferSize);
  *SizeRead = BufferSize;
  const EFI_STATUS Status = gModule.RuntimeServices->GetVariable(Name, &Guid, Attributes, SizeRead, Buffer);
  if (Status.IsError()) {
    LogWarning("main", "\"%s\" not read: %s, size %llXh (buffer %llXh)", Label, DebugStatus(Status).Text, *SizeRead,
               BufferSize);
    return Status;
  }
  if (*SizeRead < MinimumSize) {
    LogWarning("main", "\"%s\" refused: %llXh bytes, shorter than the %llXh it must hold", Label, *SizeRead,
               MinimumSize);
    return EFI_BAD_BUFFER_SIZE;
  }
  LogInfo("main", "\"%s\" read: %llXh bytes", Label, *SizeRead);
  return EFI_SUCCESS;
}

UINT8 DetectGraphicsMode(BOOLEAN Switchable) {
  if (!Switchable) {
    LogInfo("main", "switchable graphics off (%Xh): GraphicsMode %Xh, no GPU probed", Switchable,
            kGraphicsModeIntegratedOnly);
    return kGraphicsModeIntegratedOnly;
  }

  UINT8 Mode = kGraphicsModeSwitchable;
  const UINT32 IntegratedGpuId = hw::PciConfigRead32(kIntegratedGpuId);
  if (IntegratedGpuId != kAbsentFunction) Mode |= kGraphicsModeIntegratedGpu;
  const UINT32 PegRootPortId = hw::PciConfigRead32(kPegRootPortId);
  if (PegRootPortId != kAbsentFunction) {
    Mode |= kGraphicsModeDiscreteGpu;
  } else {
    // No discrete GPU answers behind the PEG port: drop the EC's PEG power
    // request so the port stays off.
    EC_ACCESS_PROTOCOL* Ec = gModule.Ec;
    const UINT8 Control = Ec->Read(Ec, EcGraphicsControl);
    const UINT8 Dropped = Control & static_cast<UINT8>(~kEcGraphicsControlPegPower);
    IgnoreStatus(Ec->Write(Ec, EcGraphicsControl, Dropped));
    LogInfo("main", "PEG root port 0:1.0 does not answer: EC 31h %Xh -> %Xh, PEG power request dropped", Control,
            Dropped);
  }
  LogInfo("main", "switchable graphics on (%Xh): 0:2.0 %04X:%04X, 0:1.0 %04X:%04X: GraphicsMode %Xh", Switchable,
          IntegratedGpuId & 0xFFFF, IntegratedGpuId >> 16, PegRootPortId & 0xFFFF, PegRootPortId >> 16, Mode);
  return Mode;
}

void RecordGraphicsTopology(UINT8 Mode) {
  PLATFORM_NVS_AREA* Nvs = gModule.PlatformNvsArea;
  Nvs->GraphicsMode = Mode;
  if ((Mode & kGraphicsModeIntegratedGpu) != 0) Nvs->DisplayFeatures |= kDisplayFeaturesIntegratedGpu;
  Nvs->DisplayControlByte = kDisplayControlAllOutputs;
}

// Flash update and recovery boots leave the setup-dependent steps alone. The
// low six bits carry the boot mode; without a HOB list the boot is normal.
bool IsSetupBoot() {
  const auto* Handoff = static_cast<const EFI_HOB_HANDOFF_INFO_TABLE*>(gModule.HobList);
  if (Handoff == nullptr) return true;
  const EFI_BOOT_MODE Mode = Handoff->BootMode & 0x3F;
  if (Mode != BOOT_ON_FLASH_UPDATE && Mode != BOOT_IN_RECOVERY_MODE) return true;
  LogInfo("main", "boot mode %Xh (flash update or recovery): setup variables not read", Handoff->BootMode);
  return false;
}

// The three setup variables the setup-dependent steps act on, as this boot
// read them: the sizes the reads returned and the attributes "ZorvikConfig"
// is written back with.
struct SetupVariables {
  UINT8 SaSetup[kSaSetupSize];
  UINT8 ZorvikConfig[kZorvikConfigSize];
  UINT8 ScratchData[kZorvikScratchDataSize];
  UINTN SaSetupSize, ZorvikConfigSize, ScratchDataSize;
  UINT32 ZorvikConfigAttributes;
};

// Reads "SaSetup", "ZorvikConfig" and "ZorvikScratchData" in that order and
// stops at the first that cannot be used. Of "ZorvikScratchData" only that
// the read succeeds counts; its bytes are not used.
bool ReadSetupVariables(SetupVariables* Setup) {
  Setup->ZorvikConfigAttributes = 0;
  return !ReadSetupVariable(kSaSetupName, "SaSetup", kSaSetupGuid, nullptr, sizeof(Setup->SaSetup),
                            kSaSetupMinimumSize, Setup->SaSetup, &Setup->SaSetupSize)
              .IsError() &&
         !ReadSetupVariable(kZorvikConfigName, "ZorvikConfig", kZorvikConfigGuid, &Setup->ZorvikConfigAttributes,
                            sizeof(Setup->ZorvikConfig), kZorvikConfigMinimumSize, Setup->ZorvikConfig,
                            &Setup->ZorvikConfigSize)
              .IsError() &&
         !ReadSetupVariable(kZorvikScratchDataName, "ZorvikScratchData", kZorvikScratchDataGuid, nullptr,
                            sizeof(Setup->ScratchData), 0, Setup->ScratchData, &Setup->ScratchDataSize)
              .IsError();
}

void SetSwitches(const SetupVariables& Setup) {
  PANEL_PLATFORM_PROTOCOL* Panel = gModule.PanelPlatform;
  const UINT8 SwitchSelect = Setup.ZorvikConfig[kZorvikConfigSwitchSelect];
  // Not acted on; the log tells a switch the platform refused.
  const EFI_STATUS Switch1 = Panel->SetSwitchState(Panel, 1, SwitchSelect == 1);
  const EFI_STATUS Switch2 = Panel->SetSwitchState(Panel, 2, SwitchSelect == 0);
  if (Switch1.IsError() || Switch2.IsError()) {
    LogWarning("main", "\"ZorvikConfig\" byte 52 = %Xh: switch 1 %s: %s, switch 2 %s: %s", SwitchSelect,
               SwitchSelect == 1 ? "on" : "off", DebugStatus(Switch1).Text, SwitchSelect == 0 ? "on" : "off",
               DebugStatus(Switch2).Text);
    return;
  }
  LogInfo("main", "\"ZorvikConfig\" byte 52 = %Xh: switch 1 %s, switch 2 %s", SwitchSelect,
          SwitchSelect == 1 ? "on" : "off", SwitchSelect == 0 ? "on" : "off");
}

// Records a switchable-graphics state that differs from the one stored at
// the last change; returns whether one was recorded.
bool RecordSwitchableGraphicsChange(SetupVariables* Setup, BOOLEAN Switchable) {
  const UINT8 Recorded = Setup->ZorvikConfig[kZorvikConfigSwitchableState];
  if (Recorded == Switchable) {
    LogInfo("main", "switchable graphics %Xh as recorded in \"ZorvikConfig\" byte 38: no change", Switchable);
    return false;
  }
  Setup->ZorvikConfig[kZorvikConfigSwitchableState] = Switchable;
  // Written back with the size that was read, so no byte the read did not
  // fill reaches the store. Only a recorded state is acted on: a store that
  // refuses the write (full, or locked by the platform's variable policy)
  // would otherwise show the change again at every boot, and every boot
  // would delete the consoles and power-cycle once more.
  const EFI_STATUS Written = gModule.RuntimeServices->SetVariable(
      kZorvikConfigName, &kZorvikConfigGuid, Setup->ZorvikConfigAttributes, Setup->ZorvikConfigSize,
      Setup->ZorvikConfig);
  if (Written.IsError()) {
    LogWarning("main", "switchable graphics changed %Xh -> %Xh but \"ZorvikConfig\" not written (%s): "
               "change not acted on", Recorded, Switchable, DebugStatus(Written).Text);
    return false;
  }
  LogInfo("main", "switchable graphics changed %Xh -> %Xh: recorded in \"ZorvikConfig\" byte 38", Recorded,
          Switchable);
  return true;
}

// The consoles of the old topology; the platform and the console selection
// build them afresh on the next boot.
void LogDeletion(const char* Label, EFI_STATUS Deleted) {
  if (Deleted == EFI_NOT_FOUND) {
    LogInfo("main", "\"%s\" not present: nothing to delete", Label);
  } else if (Deleted.IsError()) {
    LogWarning("main", "\"%s\" not deleted (%s): the next boot starts with the old topology's console", Label,
               DebugStatus(Deleted).Text);
  } else {
    LogInfo("main", "\"%s\" deleted", Label);
  }
}

void DeleteConsoleVariables() {
  LogDeletion("ConOut", gModule.RuntimeServices->SetVariable(u"ConOut", &EFI_GLOBAL_VARIABLE, 0, 0, nullptr));
  LogDeletion("ConErr", gModule.RuntimeServices->SetVariable(u"ConErr", &EFI_GLOBAL_VARIABLE, 0, 0, nullptr));
}

// The new topology needs the platform powered off and on again. Without the
// power-cycle service the machine is turned off and this call does not
// return; a power cycle that returns lets the sequence go on. The next boot
// finds the recorded state equal and runs straight through.
void PowerCycleOrShutDown() {
  auto* PowerCycle = LocateComponent<POWER_CYCLE_PROTOCOL>();
  if (PowerCycle == nullptr) {
    LogInfo("main", "no power-cycle protocol: shutting down");
    gModule.RuntimeServices->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
    return;
  }
  UINTN CycleData = 0;
  const UINT64 Cookie = PowerCycle->LookupCycleData(&kPowerCycleDataGuid, &CycleData);
  LogInfo("main", "requesting a power cycle: cycle data %llXh, cookie %llXh", CycleData, Cookie);
  const EFI_STATUS Requested =
      PowerCycle->RequestPowerCycle(PowerCycle, POWER_CYCLE_PROTOCOL::kTopologyChangeRequest, CycleData, Cookie);
  LogWarning("main", "power cycle returned (%s): the sequence goes on", DebugStatus(Requested).Text);
}

void WriteBootStatusByte(UINT8 DisplaySetting) {
  UINT8 Status = DisplaySetting;
  EC_ACCESS_PROTOCOL* Ec = gModule.Ec;
  const UINT8 SystemStatus = Ec->Read(Ec, EcSystemStatus);
  if ((SystemStatus & kEcSystemStatusLidOpen) != 0) Status |= kBootStatusLidOpen;
  PANEL_PLATFORM_PROTOCOL* Panel = gModule.PanelPlatform;
  const BOOLEAN PlatformFlag = Panel->GetBootStatusFlag(Panel);
  if (PlatformFlag != 0) Status |= kBootStatusPlatformFlag;
  hw::IoWrite8(kCmosIndexPort, kCmosBootStatusByte);
  hw::IoWrite8(kCmosDataPort, Status);
  LogInfo("main", "CMOS 72h = %Xh: display setting %Xh, EC 46h %Xh, boot status flag %Xh", Status, DisplaySetting,
          SystemStatus, PlatformFlag);
}

void LogTokenRefused(UINTN Token, EFI_STATUS Set) {
  if (Set.IsError()) LogWarning("main", "PCD token %llu not set to 0: %s", Token, DebugStatus(Set).Text);
}

// Sets holds the results for tokens 57, 58, 56 and 55, in the order they
// were set.
void LogTokensZeroed(UINT32 Token57, UINT32 Token58, const EFI_STATUS (&Sets)[4]) {
  LogTokenRefused(kPcdToken57, Sets[0]);
  LogTokenRefused(kPcdToken58, Sets[1]);
  LogTokenRefused(kPcdToken56, Sets[2]);
  LogTokenRefused(kPcdToken55, Sets[3]);
  if (Sets[0].IsError() || Sets[1].IsError() || Sets[2].IsError() || Sets[3].IsError()) {
    LogWarning("main", "\"LBC\" byte 4 = 1, PCD 57 %Xh, 58 %Xh: tokens 57, 58, 56, 55 not all set to 0",
               Token57, Token58);
    return;
  }
  LogInfo("main", "\"LBC\" byte 4 = 1, PCD 57 %Xh, 58 %Xh: tokens 57, 58, 56, 55 set to 0", Token57, Token58);
}

void ApplyLbcToPcd() {
  UINT8 Lbc[kLbcSize];
  UINTN LbcSize;
  if (ReadSetupVariable(kLbcName, "LBC", kZorvikConfigGuid, nullptr, sizeof(Lbc), kLbcMinimumSize, Lbc, &LbcSize)
          .IsError()) {
    LogInfo("main", "no usable \"LBC\": PCD tokens left alone");
    return;
  }
  PCD_TOKEN_NUMBER_PROTOCOL* Pcd = PcdTokenNumber();
  if (Pcd == nullptr) {
    LogError("main", "PCD token-number protocol missing: PCD tokens left alone");
    return;
  }

  const UINT32 Token57 = Pcd->Get32(kPcdToken57);
  const UINT32 Token58 = Pcd->Get32(kPcdToken58);
  if (Lbc[kLbcMode] == 1) {
    if (Token57 != 0 || Token58 != 0) {
      // Each token is set whatever became of the others; the results are
      // only logged.
      const EFI_STATUS Sets[] = {Pcd->Set32(kPcdToken57, 0), Pcd->Set32(kPcdToken58, 0),
                                 Pcd->Set32(kPcdToken56, 0), Pcd->Set32(kPcdToken55, 0)};
      LogTokensZeroed(Token57, Token58, Sets);
    } else {
      LogInfo("main", "\"LBC\" byte 4 = 1, PCD 57 and 58 already 0: nothing set");
    }
  } else {
    const EFI_STATUS Set = Pcd->Set8(kPcdToken61, 1);
    if (Set.IsError()) {
      LogWarning("main", "\"LBC\" byte 4 = %Xh, PCD 57 %Xh, 58 %Xh: token 61 not set to 1: %s", Lbc[kLbcMode],
                 Token57, Token58, DebugStatus(Set).Text);
    } else {
      LogInfo("main", "\"LBC\" byte 4 = %Xh, PCD 57 %Xh, 58 %Xh: token 61 set to 1", Lbc[kLbcMode], Token57, Token58);
    }
  }
}

}  // namespace

EFI_STATUS DriverMain() {
  auto* NvsArea = LocateComponent<NVS_AREA_PROTOCOL>();
  gModule.Ec = LocateComponent<EC_ACCESS_PROTOCOL>();
  gModule.PanelPlatform = LocateComponent<PANEL_PLATFORM_PROTOCOL>();
  // Everything below writes the NVS area and asks the EC and the panel
  // platform; without any one of them the driver leaves the machine alone.
  if (NvsArea == nullptr || NvsArea->Area == nullptr || gModule.Ec == nullptr || gModule.PanelPlatform == nullptr) {
    LogError("main", "platform component missing (NVS area protocol %llXh, EC %llXh, panel platform %llXh): "
             "machine left alone", reinterpret_cast<UINTN>(NvsArea), reinterpret_cast<UINTN>(gModule.Ec),
             reinterpret_cast<UINTN>(gModule.PanelPlatform));
    return EFI_NOT_FOUND;
  }
  gModule.PlatformNvsArea = NvsArea->Area;

  const BOOLEAN Switchable = gModule.PanelPlatform->IsSwitchableGraphics(gModule.PanelPlatform);
  RecordGraphicsTopology(DetectGraphicsMode(Switchable));

  // The setup-dependent steps; skipped, they leave the display setting 0.
  UINT8 DisplaySetting = 0;
  SetupVariables Setup;
  if (!IsSetupBoot() || !ReadSetupVariables(&Setup)) {
    LogInfo("main", "setup steps skipped: no switches, console selection or switchable-graphics check");
  } else {
    DisplaySetting = Setup.ZorvikConfig[kZorvikConfigDisplaySetting] & kBootStatusDisplaySettingMask;
    SetSwitches(Setup);
    const bool StateChanged = RecordSwitchableGraphicsChange(&Setup, Switchable);
    SelectConsoleOutput(Setup.SaSetup);
    if (StateChanged) {
      DeleteConsoleVariables();
      PowerCycleOrShutDown();
    }
  }

  WriteBootStatusByte(DisplaySetting);
  ApplyLbcToPcd();
  CopyBytes(gModule.PlatformNvsArea->PanelRecord, &kPanelRecordTable[0], sizeof(PANEL_RECORD));
  LogInfo("main", "default PanelRecord: record 0 (key %Xh)", kPanelRecordTable[0].Key);
  StartPanelEdidDiscovery();

  EFI_EVENT ReadyToBootEvent;
  return RegisterReadyToBootHandler(&ReadyToBootEvent);
}
