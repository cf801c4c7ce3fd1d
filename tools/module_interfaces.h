// Every protocol, GUID and PCD entry the image reaches by GUID, with how it
// uses each, taken from the driver's own declarations. The module
// description lists them in its [Protocols], [Guids] and [PcdEx] sections,
// the package declaration gives each its C name, and the platform contract
// prints them; one list serves all three.
#pragma once

#include "core/platform_components.h"
#include "core/setup_variables.h"
#include "display/igd_opregion.h"
#include "driver/load_dependencies.h"
#include "driver/startup_services.h"
#include "s3/boot_script_format.h"
#include "s3/lock_box_client.h"
#include "uefi/device_path.h"
#include "uefi/device_path_from_text.h"
#include "uefi/dxe_smm_ready_to_lock.h"
#include "uefi/edid_discovered.h"
#include "uefi/guids.h"
#include "uefi/legacy_bios.h"
#include "uefi/pcd_protocol.h"
#include "uefi/pci_io.h"
#include "uefi/smm_base2.h"
#include "uefi/smm_communication.h"
#include "uefi/smm_end_of_boot.h"
#include "uefi/smm_ready_to_lock.h"

namespace tools {

// One usage line of an INF entry: "## <Usage> [## <Type>]  # <Why>".
struct Usage {
  const char* Kind;  // CONSUMES, SOMETIMES_CONSUMES, PRODUCES, SOMETIMES_PRODUCES
  const char* Type;  // NOTIFY for a protocol, the GUID type for a GUID; nullptr when none
  const char* Why;
};

struct ModuleInterface {
  const char* CName;  // as the package declaration names it
  const char* Name;   // as the firmware interfaces and the contract name it
  EFI_GUID Guid;
  Usage Uses[3];  // unused slots have Kind nullptr
};

// C names carry the prefix gZorvik so that none can clash with a name of the
// platform's own packages; the GUID values are the interfaces' own.
inline constexpr ModuleInterface kModuleProtocols[] = {
    {"gZorvikNvsAreaProtocolGuid", "NvsAreaProtocol", NVS_AREA_PROTOCOL::Guid,
     {{"CONSUMES", nullptr, "the ACPI global NVS area"}}},
    {"gZorvikEcAccessProtocolGuid", "EcAccessProtocol", EC_ACCESS_PROTOCOL::Guid,
     {{"CONSUMES", nullptr, "embedded controller registers"}}},
    {"gZorvikPanelPlatformProtocolGuid", "PanelPlatformProtocol", PANEL_PLATFORM_PROTOCOL::Guid,
     {{"CONSUMES", nullptr, "panel and switchable-graphics hooks"}}},
    {"gZorvikPowerCycleProtocolGuid", "PowerCycleProtocol", POWER_CYCLE_PROTOCOL::Guid,
     {{"SOMETIMES_CONSUMES", nullptr, "after a switchable-graphics change; without it the machine shuts down"}}},
    {"gZorvikPcdTokenNumberProtocolGuid", "PcdTokenNumberProtocol", PCD_TOKEN_NUMBER_PROTOCOL::Guid,
     {{"CONSUMES", nullptr, "PCD tokens 55-58 and 61 by local token number; 63 in SMRAM"}}},
    {"gZorvikPcdProtocolGuid", "EFI_PCD_PROTOCOL", EFI_PCD_PROTOCOL::Guid,
     {{"CONSUMES", nullptr, "the boot script control block's entry"}}},
    {"gZorvikVariableArchProtocolGuid", "EFI_VARIABLE_ARCH_PROTOCOL", EFI_VARIABLE_ARCH_PROTOCOL_GUID,
     {{"CONSUMES", nullptr, "dependency expression: GetVariable works"}}},
    {"gZorvikVariableWriteArchProtocolGuid", "EFI_VARIABLE_WRITE_ARCH_PROTOCOL", EFI_VARIABLE_WRITE_ARCH_PROTOCOL_GUID,
     {{"CONSUMES", nullptr, "dependency expression: SetVariable works"}}},
    {"gZorvikDevicePathFromTextProtocolGuid", "EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL",
     EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL::Guid,
     {{"SOMETIMES_CONSUMES", nullptr, "console paths for \"ConOut\""}}},
    {"gZorvikEdidDiscoveredProtocolGuid", "EFI_EDID_DISCOVERED_PROTOCOL", EFI_EDID_DISCOVERED_PROTOCOL::Guid,
     {{"SOMETIMES_CONSUMES", nullptr, "the panel's EDID"},
      {"SOMETIMES_CONSUMES", "NOTIFY", "until the panel's instance is installed"}}},
    {"gZorvikDevicePathProtocolGuid", "EFI_DEVICE_PATH_PROTOCOL", EFI_DEVICE_PATH_PROTOCOL::Guid,
     {{"SOMETIMES_CONSUMES", nullptr, "of each EDID Discovered handle"}}},
    {"gZorvikIgdOpRegionProtocolGuid", "IGD OpRegion protocol", IGD_OPREGION_PROTOCOL::Guid,
     {{"SOMETIMES_CONSUMES", nullptr, "with an integrated GPU"}}},
    {"gZorvikPlatformConfigurationProtocolGuid", "platform configuration protocol", kZorvikConfigGuid,
     {{"SOMETIMES_CONSUMES", "NOTIFY", "the OpRegion update deferred until it is installed"}}},
    {"gZorvikLegacyBiosProtocolGuid", "EFI_LEGACY_BIOS_PROTOCOL", EFI_LEGACY_BIOS_PROTOCOL::Guid,
     {{"SOMETIMES_CONSUMES", nullptr, "under the CSM: INT 10h of the video BIOS"}}},
    {"gZorvikPciIoProtocolGuid", "EFI_PCI_IO_PROTOCOL", EFI_PCI_IO_PROTOCOL::Guid,
     {{"SOMETIMES_CONSUMES", nullptr, "at ready-to-boot: VGA I/O decoding"}}},
    {"gZorvikSmmBase2ProtocolGuid", "EFI_SMM_BASE2_PROTOCOL", EFI_SMM_BASE2_PROTOCOL::Guid,
     {{"SOMETIMES_CONSUMES", nullptr, "whether the code runs in SMRAM"}}},
    {"gZorvikSmmCommunicationProtocolGuid", "EFI_SMM_COMMUNICATION_PROTOCOL", EFI_SMM_COMMUNICATION_PROTOCOL::Guid,
     {{"SOMETIMES_CONSUMES", nullptr, "lock-box messages at the SMM lock"}}},
    {"gZorvikDxeSmmReadyToLockProtocolGuid", "EFI_DXE_SMM_READY_TO_LOCK_PROTOCOL",
     EFI_DXE_SMM_READY_TO_LOCK_PROTOCOL::Guid,
     {{"SOMETIMES_CONSUMES", nullptr, "installed: the boot script table is closed"},
      {"SOMETIMES_CONSUMES", "NOTIFY", "when this image created the control block"}}},
    {"gZorvikSmmReadyToLockProtocolGuid", "EFI_SMM_READY_TO_LOCK_PROTOCOL", EFI_SMM_READY_TO_LOCK_PROTOCOL::Guid,
     {{"SOMETIMES_CONSUMES", "NOTIFY", "only where the code runs in SMRAM"}}},
    {"gZorvikSmmExitBootServicesNotifyGuid", "SmmExitBootServicesNotifyGuid", kSmmExitBootServicesNotifyGuid,
     {{"SOMETIMES_CONSUMES", "NOTIFY", "only where the code runs in SMRAM"}}},
    {"gZorvikSmmLegacyBootNotifyGuid", "SmmLegacyBootNotifyGuid", kSmmLegacyBootNotifyGuid,
     {{"SOMETIMES_CONSUMES", "NOTIFY", "only where the code runs in SMRAM"}}},
};

inline constexpr ModuleInterface kModuleGuids[] = {
    {"gZorvikHobListGuid", "HOB list", EFI_HOB_LIST_GUID, {{"CONSUMES", "SystemTable", "the boot mode"}}},
    {"gZorvikTscFrequencyGuid", "TSC frequency table", kTscFrequencyGuid,
     {{"CONSUMES", "SystemTable", "left alone when present"},
      {"SOMETIMES_PRODUCES", "SystemTable", "installed when absent"}}},
    {"gZorvikEventReadyToBootGuid", "EFI_EVENT_GROUP_READY_TO_BOOT", EFI_EVENT_GROUP_READY_TO_BOOT,
     {{"CONSUMES", "Event", "the ready-to-boot handler"}}},
    {"gZorvikGlobalVariableGuid", "EFI_GLOBAL_VARIABLE", EFI_GLOBAL_VARIABLE,
     {{"SOMETIMES_CONSUMES", "Variable:L\"ConOut\"", "console selection"},
      {"SOMETIMES_PRODUCES", "Variable:L\"ConOut\"", "gains a console path; deleted after a switchable-graphics change"},
      {"SOMETIMES_PRODUCES", "Variable:L\"ConErr\"", "deleted after a switchable-graphics change"}}},
    {"gZorvikSaSetupVariableGuid", "SaSetup", kSaSetupGuid, {{"CONSUMES", "Variable:L\"SaSetup\"", "setup"}}},
    {"gZorvikConfigVariableGuid", "ZorvikConfig and LBC", kZorvikConfigGuid,
     {{"CONSUMES", "Variable:L\"ZorvikConfig\"", "setup"},
      {"SOMETIMES_PRODUCES", "Variable:L\"ZorvikConfig\"", "byte 38 after a switchable-graphics change"},
      {"CONSUMES", "Variable:L\"LBC\"", "setup"}}},
    {"gZorvikScratchDataVariableGuid", "ZorvikScratchData", kZorvikScratchDataGuid,
     {{"CONSUMES", "Variable:L\"ZorvikScratchData\"", "only whether it can be read"}}},
    {"gZorvikPowerCycleDataGuid", "power-cycle data key", kPowerCycleDataGuid,
     {{"SOMETIMES_CONSUMES", "GUID", "the key LookupCycleData is asked for"}}},
    {"gZorvikBootScriptTokenSpaceGuid", "boot script token space", kBootScriptPcdTokenSpaceGuid,
     {{"CONSUMES", "TokenSpaceGuid", "the boot script control block's entry"}}},
    {"gZorvikLockBoxHandlerGuid", "lock-box keeper", kLockBoxHandlerGuid,
     {{"SOMETIMES_CONSUMES", "GUID", "the SMM handler every lock-box message is addressed to"}}},
    {"gZorvikScriptTableLockBoxGuid", "ScriptTableLockBoxGuid", kScriptTableLockBoxGuid,
     {{"SOMETIMES_PRODUCES", "GUID", "lock box: the boot script table"}}},
    {"gZorvikScriptBaseLockBoxGuid", "ScriptBaseLockBoxGuid", kScriptBaseLockBoxGuid,
     {{"SOMETIMES_PRODUCES", "GUID", "lock box: the table's address"}}},
    {"gZorvikEndOfBootScriptLockBoxGuid", "EndOfBootScriptLockBoxGuid", kEndOfBootScriptLockBoxGuid,
     {{"SOMETIMES_PRODUCES", "GUID", "lock box: the end-of-boot script, in SMRAM only"}}},
    {"gZorvikControlLockBoxGuid", "ControlLockBoxGuid", kControlLockBoxGuid,
     {{"SOMETIMES_PRODUCES", "GUID", "lock box: the SMRAM control block, in SMRAM only"}}},
};

// The one PCD entry reached through EFI_PCD_PROTOCOL by token space and
// number, and so the one a module description can name.
struct ModulePcd {
  const char* TokenSpaceCName;
  const char* CName;
  const char* DatumType;
  UINTN TokenNumber;
  Usage Uses[2];
};

inline constexpr ModulePcd kBootScriptControlPcd = {
    "gZorvikBootScriptTokenSpaceGuid",
    "PcdBootScriptControlBlock",
    "UINT64",
    kBootScriptControlPcdToken,
    {{"CONSUMES", nullptr, "the control block another module created, or 0"},
     {"SOMETIMES_PRODUCES", nullptr, "the control block this image created"}}};

}  // namespace tools
