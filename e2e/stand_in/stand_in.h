// The stand-in platform: a boot-service driver, test-only, that plays the
// components a notebook's firmware provides and OVMF does not, as one boot's
// scenario describes them, and records every call they receive.
#pragma once

#include "e2e/firmware/rig_scenario.h"
#include "e2e/firmware/text_line.h"
#include "uefi/system_table.h"

struct StandInPlatform {
  EFI_BOOT_SERVICES* BootServices;
  EFI_RUNTIME_SERVICES* RuntimeServices;
  RIG_SCENARIO Scenario;
  UINT8 EcRegisters[256];
  UINT8* NvsArea;
  UINTN NvsAreaSize;
};

extern StandInPlatform gStandIn;

// Each installs one component on Handle (creating it when null).
EFI_STATUS InstallEcAccess(EFI_HANDLE* Handle);
EFI_STATUS InstallPanelPlatform(EFI_HANDLE* Handle);
EFI_STATUS InstallPowerCycle(EFI_HANDLE* Handle);
// Takes the place of the firmware's two PCD interfaces.
EFI_STATUS ReplacePcdProtocols();
// Puts the traced runtime services in place until ExitBootServices.
EFI_STATUS HookRuntimeServices();
VOID EFIAPI TraceRuntimeServices(BOOLEAN On);

// The trace: one entry per call, in the order received.
void RecordCall(const TextLine& Entry);
VOID EFIAPI WriteTrace();
