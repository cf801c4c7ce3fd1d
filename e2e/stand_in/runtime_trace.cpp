// The variable services and ResetSystem, traced. The stand-in puts its own
// functions into the runtime services table, each passing the call on to
// the firmware's. Everything else in the firmware uses the same table, so
// calls are recorded only while the inspection program has tracing on,
// around the driver's entry point and the ready-to-boot signal, or, on a boot
// from flash, only those the driver makes. The firmware's functions go back
// in place at ExitBootServices, before this driver's memory is released.
#include "e2e/firmware/uefi_interfaces.h"
#include "e2e/stand_in/stand_in.h"

namespace {

EFI_RUNTIME_SERVICES gFirmware;  // the firmware's members, as found
bool gTracing;

bool Traced(const VOID* ReturnAddress) { return gStandIn.FromFlash ? CalledByDriver(ReturnAddress) : gTracing; }

TextLine& VariableArguments(TextLine& Entry, const CHAR16* Name, const EFI_GUID* Guid) {
  Entry.Text("\"").Ucs2(Name).Text("\", ");
  if (Guid == nullptr) return Entry.Text("NULL");
  return Entry.Guid(*Guid);
}

EFI_STATUS EFIAPI GetVariable(const CHAR16* Name, const EFI_GUID* Guid, UINT32* Attributes, UINTN* DataSize,
                              VOID* Data) {
  const UINTN SizeGiven = DataSize != nullptr ? *DataSize : 0;
  const EFI_STATUS Status = gFirmware.GetVariable(Name, Guid, Attributes, DataSize, Data);
  if (Traced(__builtin_return_address(0))) {
    TextLine Entry;
    Entry.Text("RT.GetVariable(");
    VariableArguments(Entry, Name, Guid).Text(Attributes != nullptr ? ", Attributes, " : ", NULL, ");
    Entry.Hex(SizeGiven).Text(") -> ").Status(Status);
    if ((!Status.IsError() || Status == EFI_BUFFER_TOO_SMALL) && DataSize != nullptr) Entry.Text(" ").Hex(*DataSize);
    RecordCall(Entry);
  }
  return Status;
}

EFI_STATUS EFIAPI SetVariable(const CHAR16* Name, const EFI_GUID* Guid, UINT32 Attributes, UINTN DataSize,
                              const VOID* Data) {
  const EFI_STATUS Status = gFirmware.SetVariable(Name, Guid, Attributes, DataSize, Data);
  if (Traced(__builtin_return_address(0))) {
    TextLine Entry;
    Entry.Text("RT.SetVariable(");
    VariableArguments(Entry, Name, Guid).Text(", ").Hex(Attributes).Text(", ").Hex(DataSize);
    RecordCall(Entry.Text(Data != nullptr ? ", Data" : ", NULL").Text(") -> ").Status(Status));
  }
  return Status;
}

// The machine goes down: the trace so far is written out first, since no
// inspection follows.
VOID EFIAPI ResetSystem(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, VOID* ResetData) {
  if (Traced(__builtin_return_address(0))) {
    static constexpr const char* kResetTypeNames[] = {"EfiResetCold", "EfiResetWarm", "EfiResetShutdown",
                                                      "EfiResetPlatformSpecific"};
    TextLine Entry;
    Entry.Text("RT.ResetSystem(");
    if (ResetType <= EfiResetPlatformSpecific) {
      Entry.Text(kResetTypeNames[ResetType]);
    } else {
      Entry.Hex(ResetType);
    }
    RecordCall(Entry.Text(", ").Status(ResetStatus).Text(", ").Hex(DataSize).Text(")"));
  }
  WriteTrace();
  gFirmware.ResetSystem(ResetType, ResetStatus, DataSize, ResetData);
}

VOID EFIAPI RestoreFirmwareServices(EFI_EVENT /*Event*/, VOID* /*Context*/) {
  EFI_RUNTIME_SERVICES* Table = gStandIn.RuntimeServices;
  Table->GetVariable = gFirmware.GetVariable;
  Table->SetVariable = gFirmware.SetVariable;
  Table->ResetSystem = gFirmware.ResetSystem;
  UpdateTableCrc(&Table->Hdr);
}

}  // namespace

EFI_STATUS HookRuntimeServices() {
  EFI_EVENT ExitBootServices;
  const EFI_STATUS Status = gStandIn.BootServices->CreateEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK,
                                                               RestoreFirmwareServices, nullptr, &ExitBootServices);
  if (Status.IsError()) return Status;

  EFI_RUNTIME_SERVICES* Table = gStandIn.RuntimeServices;
  gFirmware = *Table;
  Table->GetVariable = GetVariable;
  Table->SetVariable = SetVariable;
  Table->ResetSystem = ResetSystem;
  UpdateTableCrc(&Table->Hdr);
  return EFI_SUCCESS;
}

VOID TraceRuntimeServices(BOOLEAN On) { gTracing = On != FALSE; }
