// The stand-in platform: a boot-service driver, test-only, that plays the
// components a notebook's firmware provides and OVMF does not, as one boot's
// scenario describes them, and records every call they receive.
#pragma once

#include "e2e/firmware/rig_scenario.h"
#include "e2e/firmware/text_line.h"
#include "uefi/system_table.h"

struct StandInPlatform {
  EFI_SYSTEM_TABLE* SystemTable;
  EFI_BOOT_SERVICES* BootServices;
  EFI_RUNTIME_SERVICES* RuntimeServices;
  RIG_SCENARIO Scenario;
  EFI_HANDLE ComponentHandle;  // where the platform components are installed
  UINT8 HeldBackComponent;     // kRigHeldBack...: the component not installed yet
  UINT8 EcRegisters[256];
  UINT8* NvsArea;
  UINTN NvsAreaSize;
  UINT8* OpRegion;
  UINTN OpRegionSize;
};

extern StandInPlatform gStandIn;

// Each installs one component on Handle (creating it when null).
EFI_STATUS InstallEcAccess(EFI_HANDLE* Handle);
EFI_STATUS InstallPanelPlatform(EFI_HANDLE* Handle);
EFI_STATUS InstallPowerCycle(EFI_HANDLE* Handle);
EFI_STATUS InstallIgdOpRegion(EFI_HANDLE* Handle);
// The scenario's EDID Discovered instances, each on a handle of its own.
EFI_STATUS InstallEdidOutputs();
// Takes the place of the firmware's two PCD interfaces.
EFI_STATUS ReplacePcdProtocols();
// Puts the traced runtime services in place until ExitBootServices.
EFI_STATUS HookRuntimeServices();
VOID TraceRuntimeServices(BOOLEAN On);
// Puts the traced console and WaitForEvent in the system table while on,
// and the firmware's own back when off.
VOID TraceConsole(BOOLEAN On);

// Each table carries a CRC32 over its header size in its header.
VOID UpdateTableCrc(EFI_TABLE_HEADER* Header);

// The trace: one entry per call, in the order received. JoinsNext: the next
// call recorded belongs to this one (a wait and the read that follows it)
// and ends the same entry.
void RecordCall(const TextLine& Call, bool JoinsNext = false);
VOID EFIAPI WriteTrace();
