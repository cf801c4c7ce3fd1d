// EFI_RUNTIME_SERVICES of the simulated firmware: the variable store and a
// ResetSystem that really ends the boot.
#include <string>

#include "sim/notebook.h"
#include "sim/service_tables.h"
#include "sim/uefi_text.h"

namespace sim {
namespace {

// Name is quoted and Guid may be null: a variable Foo without a GUID gives "Foo", NULL. Callers
// build this text only while the trace records.
std::string VariableArgs(const CHAR16* Name, const EFI_GUID* Guid) {
  return "\"" + Utf16ToUtf8(Name) + "\", " + (Guid == nullptr ? std::string("NULL") : GuidName(*Guid));
}

EFI_STATUS EFIAPI GetVariable(const CHAR16* Name, const EFI_GUID* Guid, UINT32* Attributes, UINTN* DataSize,
                              VOID* Data) {
  Notebook& N = CurrentNotebook();
  // The arguments' text is made only for a trace that records.
  const size_t Entry =
      N.GetTrace().Recording()
          ? N.GetTrace().BeginCall("RT.GetVariable", VariableArgs(Name, Guid) + ", " +
                                                         (DataSize != nullptr ? Hex(*DataSize) : "NULL"))
          : 0;
  EFI_STATUS Status;
  // An injected status bypasses the store, so Attributes, DataSize and Data are left as the caller
  // had them.
  if (auto Injected = N.GetFaults().Hit("RT.GetVariable")) {
    Status = EFI_STATUS{*Injected};
  } else {
    Status = N.GetVariables().Get(Name, Guid, Attributes, DataSize, Data);
  }
  N.GetTrace().CompleteWith(Entry, [&] {
    std::string Result = StatusName(Status);
    // DataSize is both input and output. The entry already shows the size passed in; this adds the
    // size after the call, but only for success and EFI_BUFFER_TOO_SMALL, where it tells the
    // variable's size. Other errors show the status name alone.
    if ((!Status.IsError() || Status == EFI_BUFFER_TOO_SMALL) && DataSize != nullptr) Result += " " + Hex(*DataSize);
    return Result;
  });
  return Status;
}

EFI_STATUS EFIAPI SetVariable(const CHAR16* Name, const EFI_GUID* Guid, UINT32 Attributes, UINTN DataSize,
                              const VOID* Data) {
  Notebook& N = CurrentNotebook();
  const size_t Entry =
      N.GetTrace().Recording()
          ? N.GetTrace().BeginCall("RT.SetVariable",
                                   VariableArgs(Name, Guid) + ", " + Hex(Attributes) + ", " + Hex(DataSize))
          : 0;
  EFI_STATUS Status;
  // With an injected status the variable store is not touched.
  if (auto Injected = N.GetFaults().Hit("RT.SetVariable")) {
    Status = EFI_STATUS{*Injected};
  } else {
    Status = N.GetVariables().Set(Name, Guid, Attributes, DataSize, Data);
  }
  N.GetTrace().CompleteWith(Entry, [&] { return StatusName(Status); });
  return Status;
}

void RecordReset(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize) {
  // Indexed by ResetType, so the order must stay that of the EFI_RESET_TYPE values 0 to 3.
  static const char* const kNames[] = {"EfiResetCold", "EfiResetWarm", "EfiResetShutdown", "EfiResetPlatformSpecific"};
  Notebook& N = CurrentNotebook();
  // The bound check keeps a value past the last name from indexing outside kNames; such a type is
  // traced as "?".
  N.GetTrace().Record(std::string("RT.ResetSystem(") + (ResetType <= EfiResetPlatformSpecific ? kNames[ResetType] : "?") +
                      ", " + StatusName(ResetStatus) + ", " + Hex(DataSize) + ")");
  N.RecordReset(ResetType);
}

// The platform goes down: the driver never gets control back.
VOID EFIAPI ResetSystem(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, VOID* /*ResetData*/) {
  // The reset must be recorded before EndBoot, as nothing after that call would run.
  RecordReset(ResetType, ResetStatus, DataSize);
  CurrentNotebook().EndBoot();
}

template <int Index>
EFI_STATUS EFIAPI UnexpectedMember() {
  // The table starts with a 24-byte header followed by 8-byte pointers, so Index 3 is reported as
  // offset 24 + 8 * 3 = 48.
  CurrentNotebook().GetViolations().Report("unexpected call of runtime services member at offset " +
                                           std::to_string(24 + 8 * Index));
  return EFI_UNSUPPORTED;
}

template <int Index>
void* Unexpected() {
  return reinterpret_cast<void*>(&UnexpectedMember<Index>);
}

}  // namespace

void FillRuntimeServices(EFI_RUNTIME_SERVICES* T) {
  T->Hdr.Signature = EFI_RUNTIME_SERVICES::kSignature;
  // The major version sits in the upper 16 bits and the minor in the lower: 2 and 70 give
  // 0x00020046, which is UEFI 2.7.
  T->Hdr.Revision = (2u << 16) | 70;
  T->Hdr.HeaderSize = sizeof(*T);
  // Each index must equal the member's position after the header, or reports would name a wrong
  // offset. Numbers 6, 8 and 10 are skipped because GetVariable, SetVariable and ResetSystem are
  // served.
  T->GetTime = Unexpected<0>();
  T->SetTime = Unexpected<1>();
  T->GetWakeupTime = Unexpected<2>();
  T->SetWakeupTime = Unexpected<3>();
  T->SetVirtualAddressMap = Unexpected<4>();
  T->ConvertPointer = Unexpected<5>();
  T->GetVariable = GetVariable;
  // This member has a typed function pointer, so the stub's void* needs a cast.
  T->GetNextVariableName = reinterpret_cast<decltype(T->GetNextVariableName)>(Unexpected<7>());
  T->SetVariable = SetVariable;
  T->GetNextHighMonotonicCount = Unexpected<9>();
  T->ResetSystem = ResetSystem;
  T->UpdateCapsule = Unexpected<11>();
  T->QueryCapsuleCapabilities = Unexpected<12>();
  T->QueryVariableInfo = Unexpected<13>();
}

}  // namespace sim
