#include "e2e/inspect/inspection.h"
#include "uefi/guids.h"

Inspection gInspection;

VOID* FindTable(const EFI_GUID& Guid) {
  const EFI_SYSTEM_TABLE* SystemTable = gInspection.SystemTable;
  for (UINTN Index = 0; Index < SystemTable->NumberOfTableEntries; ++Index) {
    if (SystemTable->ConfigurationTable[Index].VendorGuid == Guid)
      return SystemTable->ConfigurationTable[Index].VendorTable;
  }
  return nullptr;
}

namespace {

// On a boot from flash the driver ran long before: the inspection program is
// the first boot option, after ready-to-boot. It prints what the driver left
// and turns the machine off, as the startup script does from the shell.
void InspectBootFromFlash() {
  gInspection.StandIn->RecordEvent("first boot option started");
  PrintMachineFacts();
  PrintReferenceTscFrequency();
  TextLine Before;
  Before.Text("tsc-table-before ");
  if (gInspection.StandIn->TscTableAtStart == 0) {
    Before.Text("absent");
  } else {
    Before.Decimal(gInspection.StandIn->TscTableAtStart);
  }
  WriteSerialLine(Before);
  PrintDriverEffects();
  gInspection.StandIn->WriteTrace();
  TextLine End;
  WriteSerialLine(End.Text("inspect-end"));
  gInspection.RuntimeServices->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
}

bool Failed(const char* Step, EFI_STATUS Status) {
  if (!Status.IsError()) return false;
  TextLine Line;
  WriteSerialLine(Line.Text("inspect-failed ").Text(Step).Text(" ").Status(Status));
  return true;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI InspectEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  gInspection.ImageHandle = ImageHandle;
  gInspection.SystemTable = SystemTable;
  gInspection.BootServices = SystemTable->BootServices;
  gInspection.RuntimeServices = SystemTable->RuntimeServices;
  if (!OpenSerialLines(gInspection.BootServices)) return EFI_NOT_FOUND;

  TextLine Begin;
  WriteSerialLine(Begin.Text("inspect-begin"));
  EFI_STATUS Status = ReadRigScenario(gInspection.RuntimeServices, &gInspection.Scenario);
  if (Failed("RigScenario", Status)) return Status;
  VOID* Interface = nullptr;
  Status = gInspection.BootServices->LocateProtocol(&RIG_STAND_IN_PROTOCOL::Guid, nullptr, &Interface);
  if (Failed("RigStandInProtocol", Status)) return Status;
  gInspection.StandIn = static_cast<RIG_STAND_IN_PROTOCOL*>(Interface);

  if (gInspection.Scenario.FromFlash != 0) {
    InspectBootFromFlash();
    return EFI_SUCCESS;
  }
  PrintMachineFacts();
  PrintReferenceTscFrequency();
  PrintTscFrequencyTable("tsc-table-before");
  PrintVariable("variable-before", u"ConOut", EFI_GLOBAL_VARIABLE);
  LoadAndStartDriver();
  if (gInspection.Scenario.SignalReadyToBoot != 0) {
    PrintPciFunctions(gInspection.BootServices, "pci-io-before");
    PrintDgpuSubsystemIds("dgpu-subsystem-before");
    SignalReadyToBoot();
  }
  PrintDriverEffects();
  gInspection.StandIn->WriteTrace();

  TextLine End;
  WriteSerialLine(End.Text("inspect-end"));
  return EFI_SUCCESS;
}
