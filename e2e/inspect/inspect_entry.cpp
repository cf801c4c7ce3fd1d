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
  // No record can be written until this succeeds, so a failure here shows only in the returned
  // status.
  if (!OpenSerialLines(gInspection.BootServices)) return EFI_NOT_FOUND;

  TextLine Begin;
  WriteSerialLine(Begin.Text("inspect-begin"));
  EFI_STATUS Status = ReadRigScenario(gInspection.RuntimeServices, &gInspection.Scenario);
  if (Failed("RigScenario", Status)) return Status;
  VOID* Interface = nullptr;
  Status = gInspection.BootServices->LocateProtocol(&RIG_STAND_IN_PROTOCOL::Guid, nullptr, &Interface);
  if (Failed("RigStandInProtocol", Status)) return Status;
  gInspection.StandIn = static_cast<RIG_STAND_IN_PROTOCOL*>(Interface);

  PrintMachineFacts();
  PrintReferenceTscFrequency();
  PrintTscFrequencyTable("tsc-table-before");
  PrintVariable("variable-before", u"ConOut", EFI_GLOBAL_VARIABLE);
  LoadAndStartDriver();
  // Taken after the driver's entry point but ahead of the signal, so comparison with the later
  // records isolates what ready-to-boot changed.
  if (gInspection.Scenario.SignalReadyToBoot != 0) {
    PrintPciFunctions("pci-io-before");
    PrintDgpuSubsystemIds("dgpu-subsystem-before");
    SignalReadyToBoot();
  }
  PrintDriverEffects();
  gInspection.StandIn->WriteTrace();

  TextLine End;
  WriteSerialLine(End.Text("inspect-end"));
  return EFI_SUCCESS;
}
