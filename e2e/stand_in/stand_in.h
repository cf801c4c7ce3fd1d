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
  // A boot from flash: the DXE dispatcher started the stand-in, and the
  // driver's image, once the DXE core has loaded it, is where its calls come from.
  bool FromFlash;
  UINTN DriverImageBase;
  UINTN DriverImageSize;
  UINT64 DriverImageLoadTsc;
  UINT64 TscTableAtStart;  // 0: none
};

extern StandInPlatform gStandIn;

// Each installs one component on Handle (creating it when null).
EFI_STATUS InstallEcAccess(EFI_HANDLE* Handle);
EFI_STATUS InstallPanelPlatform(EFI_HANDLE* Handle);
EFI_STATUS InstallPowerCycle(EFI_HANDLE* Handle);
EFI_STATUS InstallIgdOpRegion(EFI_HANDLE* Handle);
// The scenario's EDID Discovered instances, each on a handle of its own.
EFI_STATUS InstallEdidOutputs();
// What the graphics driver publishes: the OpRegion (when the scenario has
// one), then the EDID instances, so that the panel found has its OpRegion.
EFI_STATUS InstallPanelOutputs();
// The platform components, the panel's outputs with them or not, and the
// hooks on the firmware's services; false after a failure, reported.
bool InstallComponents(EFI_HANDLE* Handle, bool WithPanelOutputs);
// The CMOS byte as the scenario has it and the interface of the inspection
// program; false after a failure, reported.
bool PublishStandInProtocol();
bool Succeeded(const char* Step, EFI_STATUS Status);
// Takes the place of the firmware's two PCD interfaces.
EFI_STATUS ReplacePcdProtocols();
// Puts the traced runtime services in place until ExitBootServices.
EFI_STATUS HookRuntimeServices();
VOID TraceRuntimeServices(BOOLEAN On);
// Puts the traced console and WaitForEvent in the system table while on,
// and the firmware's own back when off.
VOID TraceConsole(BOOLEAN On);

// In a boot from flash: whether a call that returns to ReturnAddress came
// from the driver's image. The firmware's own modules use the same PCD
// tokens and services, and their calls are passed on untraced.
bool CalledByDriver(const VOID* ReturnAddress);
// Watches the DXE core's image loads for the driver's, named by the
// scenario's file GUID, and records its load.
EFI_STATUS WatchForDriverImage();
// Records end-of-DXE, DXE SMM ready-to-lock and ready-to-boot in the trace,
// installs the panel's outputs at end-of-DXE when the scenario defers them,
// and brackets the driver's ready-to-boot handler.
EFI_STATUS WatchBootEvents();
// The address of the firmware's own S3 boot script control block, found in
// its PCD database by what it holds; 0 when there is none.
UINT64 FindFirmwareControlBlock();

// Each table carries a CRC32 over its header size in its header.
VOID UpdateTableCrc(EFI_TABLE_HEADER* Header);

// The trace: one entry per call, in the order received. JoinsNext: the next
// call recorded belongs to this one (a wait and the read that follows it)
// and ends the same entry.
void RecordCall(const TextLine& Call, bool JoinsNext = false);
// A moment of the boot, "event <Text>", in its place among the calls.
void RecordBootEvent(const char* Text);
VOID EFIAPI WriteTrace();
