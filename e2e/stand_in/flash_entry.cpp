// The stand-in platform's entry point when the DXE dispatcher starts it from
// flash, before the boot manager and the shell: its dependency expression
// waits for the variable services and the PCD database it uses. It takes
// the boot's scenario and setup variables from QEMU's fw_cfg, stores them as
// the startup script does on a boot from the shell (the scenario for the
// inspection program, which is the first boot option), installs the platform
// components but for the panel's outputs when they come at end-of-DXE, and
// watches for the driver's image and the boot's moments.
#include "core/memory.h"
#include "driver/startup_services.h"
#include "e2e/firmware/qemu_fw_cfg.h"
#include "e2e/firmware/serial_lines.h"
#include "e2e/stand_in/stand_in.h"

namespace {

constexpr UINTN kSetupVariablesRoom = 4096;
constexpr UINT32 kBootServiceAccess = 0x2;

UINT8 gSetupVariables[kSetupVariablesRoom];

EFI_STATUS StoreSetupVariables() {
  UINTN Size = sizeof(gSetupVariables);
  EFI_STATUS Status = ReadFwCfgFile(kRigSetupVariablesFwCfgFile, gSetupVariables, &Size);
  if (Status == EFI_NOT_FOUND) return EFI_SUCCESS;  // a boot that prepares none
  if (Status.IsError()) return Status;
  for (UINTN Offset = 0; Offset + sizeof(RIG_VARIABLE_HEADER) <= Size;) {
    RIG_VARIABLE_HEADER Header;
    CopyBytes(&Header, gSetupVariables + Offset, sizeof(Header));
    const UINTN Name = Offset + sizeof(Header);
    const UINTN Data = Name + Header.NameSize;
    if (Header.NameSize % 2 != 0 || Data + Header.DataSize > Size) return EFI_INVALID_PARAMETER;
    CHAR16 NameText[64];
    if (Header.NameSize > sizeof(NameText)) return EFI_INVALID_PARAMETER;
    CopyBytes(NameText, gSetupVariables + Name, Header.NameSize);
    Status = gStandIn.RuntimeServices->SetVariable(NameText, &Header.Guid, Header.Attributes, Header.DataSize,
                                                   gSetupVariables + Data);
    if (Status.IsError()) return Status;
    Offset = Data + Header.DataSize;
  }
  return EFI_SUCCESS;
}

EFI_STATUS StoreScenario() {
  return gStandIn.RuntimeServices->SetVariable(kRigScenarioName, &kRigScenarioGuid, kBootServiceAccess,
                                               sizeof(gStandIn.Scenario), &gStandIn.Scenario);
}

UINT64 TscTableNow() {
  const EFI_SYSTEM_TABLE* SystemTable = gStandIn.SystemTable;
  for (UINTN Index = 0; Index < SystemTable->NumberOfTableEntries; ++Index) {
    if (SystemTable->ConfigurationTable[Index].VendorGuid == kTscFrequencyGuid) {
      return *static_cast<const UINT64*>(SystemTable->ConfigurationTable[Index].VendorTable);
    }
  }
  return 0;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI StandInFlashEntry(EFI_HANDLE /*ImageHandle*/, EFI_SYSTEM_TABLE* SystemTable) {
  gStandIn.SystemTable = SystemTable;
  gStandIn.BootServices = SystemTable->BootServices;
  gStandIn.RuntimeServices = SystemTable->RuntimeServices;
  gStandIn.FromFlash = true;
  OpenSerialLines(gStandIn.BootServices);

  EFI_STATUS Status = ReadRigScenarioFromFwCfg(&gStandIn.Scenario);
  if (!Succeeded("RigScenario", Status)) return Status;
  Status = StoreScenario();
  if (!Succeeded("RigScenarioVariable", Status)) return Status;
  Status = StoreSetupVariables();
  if (!Succeeded("SetupVariables", Status)) return Status;
  CopyBytes(gStandIn.EcRegisters, gStandIn.Scenario.EcRegisters, sizeof(gStandIn.EcRegisters));
  gStandIn.TscTableAtStart = TscTableNow();
  RecordBootEvent("stand-in started");

  // From the first event on the image must stay resident; a failure is
  // reported and the inspection program's interface left out.
  if (Succeeded("DriverImageWatch", WatchForDriverImage()) &&
      InstallComponents(&gStandIn.ComponentHandle, gStandIn.Scenario.PanelOutputsAtEndOfDxe == 0) &&
      Succeeded("BootEvents", WatchBootEvents())) {
    PublishStandInProtocol();
  }
  return EFI_SUCCESS;
}
