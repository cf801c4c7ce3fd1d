// The inspection program: an application the startup script runs after the
// stand-in platform is in place. It records the machine's own facts, loads
// and starts the driver image as the DXE dispatcher would, or hands the
// firmware volume holding it to the DXE dispatcher itself, signals
// ready-to-boot when the scenario asks for it, and prints what the driver
// left behind, each as one machine-readable serial line. On a boot from
// flash the DXE dispatcher started the driver long before: the program is
// the first boot option, prints what the driver left and turns the machine off.
#pragma once

#include "e2e/firmware/pci_functions.h"
#include "e2e/firmware/rig_scenario.h"
#include "e2e/firmware/serial_lines.h"
#include "e2e/firmware/stand_in_protocol.h"
#include "hw/cpu.h"
#include "uefi/guids.h"
#include "uefi/system_table.h"

struct Inspection {
  EFI_HANDLE ImageHandle;
  EFI_SYSTEM_TABLE* SystemTable;
  EFI_BOOT_SERVICES* BootServices;
  EFI_RUNTIME_SERVICES* RuntimeServices;
  RIG_SCENARIO Scenario;
  RIG_STAND_IN_PROTOCOL* StandIn;
};

extern Inspection gInspection;

// The configuration table entry with Guid, or null.
VOID* FindTable(const EFI_GUID& Guid);

// The chipset registers that place the windows, next to the profile built
// in, and which of the firmware's protocols the driver's paths depend on.
void PrintMachineFacts();
// The TSC's rate against a clock the driver does not use.
void PrintReferenceTscFrequency();
// The device the inspection program was loaded from: the test disk.
EFI_HANDLE TestDisk();
// Loads and starts the scenario's driver image, or has the DXE dispatcher
// start it from its firmware volume.
void LoadAndStartDriver();
// Copies the scenario's firmware volume into memory, hands it to the DXE
// core and has the dispatcher run, once more after the stand-in installed a
// component it held back.
void DispatchDriverVolume(VOID* HobList, VOID* ShownHobList);

struct TracedRun {
  EFI_STATUS Status;
  UINT64 TscBefore;
  UINT64 TscAfter;
};

// Runs Start, which gets the driver's entry point run, with ShownHobList in
// the HOB list's configuration table entry, the firmware services traced
// and the TSC read around it.
template <typename StartFunction>
TracedRun RunWithDriverTraced(VOID* HobList, VOID* ShownHobList, StartFunction Start) {
  EFI_BOOT_SERVICES* BootServices = gInspection.BootServices;
  if (ShownHobList != HobList) IgnoreStatus(BootServices->InstallConfigurationTable(&EFI_HOB_LIST_GUID, ShownHobList));
  gInspection.StandIn->TraceFirmwareServices(TRUE);
  TracedRun Run;
  Run.TscBefore = hw::ReadTimeStampCounter();
  Run.Status = Start();
  Run.TscAfter = hw::ReadTimeStampCounter();
  gInspection.StandIn->TraceFirmwareServices(FALSE);
  if (ShownHobList != HobList) IgnoreStatus(BootServices->InstallConfigurationTable(&EFI_HOB_LIST_GUID, HobList));
  return Run;
}
// Signals the ready-to-boot event group, as the boot manager does before it
// starts a boot option, with the firmware's services traced.
void SignalReadyToBoot();
// A variable's attributes and bytes as Record lines, or the status of its read.
void PrintVariable(const char* Record, const CHAR16* Name, const EFI_GUID& Guid);
// The TSC frequency configuration table's value, or that there is none.
void PrintTscFrequencyTable(const char* Record);
// The NVS area, CMOS 72h, the variables, the PCD tokens, the EC, the boot
// script control block, the OpRegion and the TSC frequency table after the
// driver ran, and the PCI functions after ready-to-boot.
void PrintDriverEffects();
