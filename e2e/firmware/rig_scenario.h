// One scenario of the rig, as the host runner packs it: what the stand-in
// platform plays and what the inspection program arranges around the load.
// The startup script stores it in a volatile variable before anything of the
// rig runs, so it lasts for one boot.
#pragma once

#include <stddef.h>

#include "uefi/base.h"
#include "uefi/runtime_services.h"

constexpr EFI_GUID kRigScenarioGuid = {0xEBF88FE4, 0xC15F, 0x4884, {0xA5, 0x38, 0xAA, 0x95, 0x30, 0x18, 0x4E, 0x0C}};
constexpr const CHAR16 kRigScenarioName[] = u"RigScenario";

constexpr UINT32 kRigScenarioSignature = 0x53474952;  // "RIGS"
// The firmware's own boot mode is left in place.
constexpr UINT32 kFirmwareBootMode = 0xFFFFFFFF;
constexpr UINT32 kRigMaxNvsBytes = 16;
constexpr UINT32 kRigMaxPcdTokens = 8;
constexpr UINT32 kRigMaxEdidInstances = 2;
constexpr UINT32 kRigMaxDevicePathSize = 64;
constexpr UINT32 kRigEdidSize = 128;
// The token space of the PCD entries reached by token number alone.
constexpr EFI_GUID kDefaultTokenSpace = {};

#pragma pack(push, 1)
struct RIG_NVS_BYTE {
  UINT16 Offset;
  UINT8 Value;
};

// One token of the notebook's PCD database, which the stand-in serves in
// the firmware's place.
struct RIG_PCD_TOKEN {
  EFI_GUID TokenSpace;  // all zero: the default token space
  UINT32 TokenNumber;
  UINT8 Width;  // bytes
  UINT8 Reserved[3];
  UINT64 Value;
};

// The EDID a graphics driver publishes for one video output, on a handle of
// its own with the output's device path, which ends in its end node.
struct RIG_EDID_INSTANCE {
  UINT8 DevicePath[kRigMaxDevicePathSize];
  UINT8 Edid[kRigEdidSize];
};

struct RIG_SCENARIO {
  UINT32 Signature;
  UINT32 Size;               // sizeof (RIG_SCENARIO): both sides pack the same layout
  CHAR16 DriverImage[32];    // the file on the test disk: the driver image, or a firmware volume holding it
  UINT8 SwitchableGraphics;  // what IsSwitchableGraphics returns
  UINT8 BootStatusFlag;      // what GetBootStatusFlag returns
  UINT8 PowerCyclePresent;
  UINT8 CmosBootStatusBefore;  // CMOS 72h as the stand-in leaves it before the load
  UINT32 BootMode;             // PHIT boot mode shown to the driver, or kFirmwareBootMode
  UINT64 PowerCycleData;       // the X that LookupCycleData fills in
  UINT64 PowerCycleCookie;     // the value LookupCycleData returns
  UINT64 TscTableBefore;       // a TSC frequency table already installed with this value; 0: none
  UINT8 EcRegisters[256];
  UINT32 NvsByteCount;
  RIG_NVS_BYTE NvsBytes[kRigMaxNvsBytes];  // laid over the NVS fill pattern
  UINT32 PcdTokenCount;
  RIG_PCD_TOKEN PcdTokens[kRigMaxPcdTokens];
  UINT8 EdidInstanceCount;  // installed in their order, before the load
  UINT8 IgdOpRegionPresent;
  UINT8 SignalReadyToBoot;  // the inspection program signals the group after the driver's entry
  UINT8 DispatchVolume;     // DriverImage is a firmware volume, handed to the DXE dispatcher
  RIG_EDID_INSTANCE EdidInstances[kRigMaxEdidInstances];
  UINT8 HeldBackComponent;  // kRigHeldBack...: left out until the inspection program asks for it
  // A boot from flash: the DXE dispatcher starts the stand-in and the driver
  // from OVMF's DXE volume, and the inspection program is the first boot option.
  UINT8 FromFlash;
  UINT8 PanelOutputsAtEndOfDxe;  // the EDID instances and the OpRegion come at end-of-DXE, not at once
  // The boot script token 30000h answers the driver with the firmware's own
  // control block, found in its PCD database; 0 leaves the token to the firmware.
  UINT8 ControlBlockFromFirmware;
  EFI_GUID DriverFileGuid;  // names the driver's image among those the DXE core loads
};
#pragma pack(pop)

static_assert(sizeof(RIG_NVS_BYTE) == 3);
static_assert(sizeof(RIG_PCD_TOKEN) == 32);
static_assert(offsetof(RIG_SCENARIO, SwitchableGraphics) == 72);
static_assert(offsetof(RIG_SCENARIO, BootMode) == 76);
static_assert(offsetof(RIG_SCENARIO, EcRegisters) == 104);
static_assert(offsetof(RIG_SCENARIO, NvsByteCount) == 360);
static_assert(offsetof(RIG_SCENARIO, PcdTokenCount) == 412);
static_assert(sizeof(RIG_EDID_INSTANCE) == 192);
static_assert(offsetof(RIG_SCENARIO, EdidInstanceCount) == 672);
static_assert(offsetof(RIG_SCENARIO, EdidInstances) == 676);
static_assert(offsetof(RIG_SCENARIO, HeldBackComponent) == 1060);
static_assert(offsetof(RIG_SCENARIO, DriverFileGuid) == 1064);
static_assert(sizeof(RIG_SCENARIO) == 1080);

// The platform components the stand-in can hold back.
constexpr UINT8 kRigHeldBackNone = 0;
constexpr UINT8 kRigHeldBackEcAccess = 1;

// Reads the scenario of this boot: EFI_NOT_FOUND without one,
// EFI_UNSUPPORTED when it was packed with another layout.
EFI_STATUS ReadRigScenario(EFI_RUNTIME_SERVICES* RuntimeServices, RIG_SCENARIO* Scenario);
// The same from QEMU's fw_cfg file, where a boot from flash finds it.
constexpr char kRigScenarioFwCfgFile[] = "opt/zorvik/rig-scenario";
EFI_STATUS ReadRigScenarioFromFwCfg(RIG_SCENARIO* Scenario);

// The setup variables a boot from flash prepares, in the fw_cfg file of that
// name: records back to back, each this header, the name (UCS-2 with its
// NUL, NameSize bytes) and the data.
constexpr char kRigSetupVariablesFwCfgFile[] = "opt/zorvik/setup-variables";
struct RIG_VARIABLE_HEADER {
  EFI_GUID Guid;
  UINT32 Attributes;
  UINT32 NameSize;
  UINT32 DataSize;
};
static_assert(sizeof(RIG_VARIABLE_HEADER) == 28);

// Platform memory before the load holds a fixed pseudo-random fill, so that
// no check can pass on zeros by luck; each area has its own seed.
constexpr UINT32 kNvsAreaFillSeed = 1;
constexpr UINT32 kIgdOpRegionFillSeed = 2;
void FillPseudoRandom(UINT8* Area, UINTN Size, UINT32 Seed);

// The NVS area before the load: its fill with the scenario's bytes laid over it.
void FillNvsArea(const RIG_SCENARIO& Scenario, UINT8* Area, UINTN Size);
