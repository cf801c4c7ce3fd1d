/*
 * Serves the SMM calls a driver makes to the simulated core and runs its protocol notifications.
 * The protocol and table members are plain function pointers that carry no SmmCore, so thunks look
 * up the current notebook and forward to its core. Each served method opens its trace entry first,
 * lets an injected status replace its own work, and completes the entry last. Registering appends
 * to notifications_, unhooking erases from it, and InstallProtocol walks it to call back. Once
 * UnloadDriverImage has set unloaded_, the image's own notifications are skipped.
 */
#include "sim/smm_core.h"

#include <string>
#include <utility>

#include "sim/notebook.h"
#include "sim/table_crc32.h"
#include "sim/uefi_text.h"

namespace sim {
namespace {

EFI_STATUS EFIAPI InSmmThunk(const EFI_SMM_BASE2_PROTOCOL* This, BOOLEAN* InSmram) {
  return CurrentNotebook().GetSmmCore().InSmm(This, InSmram);
}

EFI_STATUS EFIAPI GetSmstLocationThunk(const EFI_SMM_BASE2_PROTOCOL* This, EFI_SMM_SYSTEM_TABLE2** Smst) {
  return CurrentNotebook().GetSmmCore().GetSmstLocation(This, Smst);
}

EFI_STATUS EFIAPI SmmAllocatePoolThunk(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID** Buffer) {
  return CurrentNotebook().GetSmmCore().AllocatePool(PoolType, Size, Buffer);
}

EFI_STATUS EFIAPI SmmFreePoolThunk(VOID* Buffer) { return CurrentNotebook().GetSmmCore().FreePool(Buffer); }

EFI_STATUS EFIAPI SmmRegisterProtocolNotifyThunk(const EFI_GUID* Protocol, EFI_SMM_NOTIFY_FN Function,
                                                 VOID** Registration) {
  return CurrentNotebook().GetSmmCore().RegisterProtocolNotify(Protocol, Function, Registration);
}

// Members the driver has no business calling.
template <size_t Offset>
EFI_STATUS EFIAPI UnexpectedSmstMember() {
  // Offset is a template argument, so each member gets a function of its own and the report can
  // tell which one was called.
  CurrentNotebook().GetViolations().Report("unexpected call of SMM system table member at offset " +
                                           std::to_string(Offset));
  return EFI_UNSUPPORTED;
}

// The stub takes no parameters, whatever the signature of the member it stands in, so it is handed
// out as an untyped pointer.
template <size_t Offset>
VOID* Unexpected() {
  return reinterpret_cast<VOID*>(&UnexpectedSmstMember<Offset>);
}

// Gives each SmmIo slot its own stub, eight bytes apart: slot 2 reports the offset of SmmIo plus
// 16.
template <size_t... Index>
void FillUnexpectedSmmIo(EFI_SMM_SYSTEM_TABLE2& T, std::index_sequence<Index...>) {
  ((T.SmmIo[Index] = Unexpected<offsetof(EFI_SMM_SYSTEM_TABLE2, SmmIo) + 8 * Index>()), ...);
}

// The trace text is made before RegisterProtocolNotify rejects a NULL protocol, so NULL has to be
// printable here.
std::string GuidArg(const EFI_GUID* Guid) { return Guid == nullptr ? "NULL" : GuidName(*Guid); }

// FilledOnce runs this once per process, so nothing stored here may belong to one notebook.
// Members that are not served get a stub instead of staying null, which turns a call into a
// reported violation.
void FillSmst(EFI_SMM_SYSTEM_TABLE2* T) {
  T->Hdr.Signature = EFI_SMM_SYSTEM_TABLE2::kSignature;
  T->Hdr.Revision = (1u << 16) | 70;
  // UpdateTableCrc32 sums HeaderSize bytes right after this function returns, so the size must be
  // set here and cover the whole table.
  T->Hdr.HeaderSize = sizeof(*T);
  T->SmmFirmwareVendor = const_cast<CHAR16*>(u"Zorvik simulated firmware");
  T->SmmInstallConfigurationTable = Unexpected<offsetof(EFI_SMM_SYSTEM_TABLE2, SmmInstallConfigurationTable)>();
  FillUnexpectedSmmIo(*T, std::make_index_sequence<4>());
  T->SmmAllocatePool = SmmAllocatePoolThunk;
  T->SmmFreePool = SmmFreePoolThunk;
  T->SmmAllocatePages = Unexpected<offsetof(EFI_SMM_SYSTEM_TABLE2, SmmAllocatePages)>();
  T->SmmFreePages = Unexpected<offsetof(EFI_SMM_SYSTEM_TABLE2, SmmFreePages)>();
  T->SmmStartupThisAp = Unexpected<offsetof(EFI_SMM_SYSTEM_TABLE2, SmmStartupThisAp)>();
  T->CurrentlyExecutingCpu = 0;
  T->NumberOfCpus = 1;
  T->SmmInstallProtocolInterface = Unexpected<offsetof(EFI_SMM_SYSTEM_TABLE2, SmmInstallProtocolInterface)>();
  T->SmmUninstallProtocolInterface = Unexpected<offsetof(EFI_SMM_SYSTEM_TABLE2, SmmUninstallProtocolInterface)>();
  T->SmmHandleProtocol = Unexpected<offsetof(EFI_SMM_SYSTEM_TABLE2, SmmHandleProtocol)>();
  T->SmmRegisterProtocolNotify = SmmRegisterProtocolNotifyThunk;
  T->SmmLocateHandle = Unexpected<offsetof(EFI_SMM_SYSTEM_TABLE2, SmmLocateHandle)>();
  T->SmmLocateProtocol = Unexpected<offsetof(EFI_SMM_SYSTEM_TABLE2, SmmLocateProtocol)>();
  T->SmiManage = Unexpected<offsetof(EFI_SMM_SYSTEM_TABLE2, SmiManage)>();
  T->SmiHandlerRegister = Unexpected<offsetof(EFI_SMM_SYSTEM_TABLE2, SmiHandlerRegister)>();
  T->SmiHandlerUnRegister = Unexpected<offsetof(EFI_SMM_SYSTEM_TABLE2, SmiHandlerUnRegister)>();
}

}  // namespace

SmmCore::SmmCore(Trace& T, Violations& V, Faults& F, Memory& M) : trace_(T), violations_(V), faults_(F), memory_(M) {
  base2_.InSmm = InSmmThunk;
  base2_.GetSmstLocation = GetSmstLocationThunk;

  // This is a copy of the shared table with its CRC already computed; code that changes smst_
  // later has to recompute the CRC.
  smst_ = FilledOnce<EFI_SMM_SYSTEM_TABLE2, FillSmst>();
}

// A wrong This pointer is reported but does not fail the call. *InSmram is written only when no
// status is injected and the pointer is not NULL.
EFI_STATUS SmmCore::InSmm(const EFI_SMM_BASE2_PROTOCOL* This, BOOLEAN* InSmram) {
  const size_t Entry = trace_.BeginWith([] { return std::string("SmmBase2.InSmm()"); });
  if (This != &base2_) violations_.Report("SmmBase2.InSmm called with a wrong This pointer");
  EFI_STATUS Status = EFI_SUCCESS;
  if (auto Injected = faults_.Hit("SmmBase2.InSmm")) {
    Status = EFI_STATUS{*Injected};
  } else if (InSmram == nullptr) {
    Status = EFI_INVALID_PARAMETER;
  } else {
    *InSmram = in_smram_ ? TRUE : FALSE;
  }
  trace_.CompleteWith(Entry, [&] {
    return StatusName(Status) + (Status == EFI_SUCCESS ? (in_smram_ ? " TRUE" : " FALSE") : "");
  });
  return Status;
}

// The order of the tests decides the status: a NULL Smst gives EFI_INVALID_PARAMETER even outside
// SMRAM, and an injected status wins over both. On each of these failures *Smst keeps its old
// value.
EFI_STATUS SmmCore::GetSmstLocation(const EFI_SMM_BASE2_PROTOCOL* This, EFI_SMM_SYSTEM_TABLE2** Smst) {
  const size_t Entry = trace_.BeginWith([] { return std::string("SmmBase2.GetSmstLocation()"); });
  if (This != &base2_) violations_.Report("SmmBase2.GetSmstLocation called with a wrong This pointer");
  EFI_STATUS Status = EFI_SUCCESS;
  if (auto Injected = faults_.Hit("SmmBase2.GetSmstLocation")) {
    Status = EFI_STATUS{*Injected};
  } else if (Smst == nullptr) {
    Status = EFI_INVALID_PARAMETER;
  } else if (!in_smram_) {
    Status = EFI_UNSUPPORTED;
  } else {
    *Smst = &smst_;
  }
  trace_.CompleteWith(Entry, [&] { return StatusName(Status); });
  return Status;
}

EFI_STATUS SmmCore::AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID** Buffer) {
  const size_t Entry = trace_.BeginWith(
      [&] { return std::string("Smst.SmmAllocatePool(") + MemoryTypeName(PoolType) + ", " + Hex(Size) + ")"; });
  EFI_STATUS Status = EFI_SUCCESS;
  if (auto Injected = faults_.Hit("Smst.SmmAllocatePool")) {
    Status = EFI_STATUS{*Injected};
  } else if (PoolType != EfiRuntimeServicesCode && PoolType != EfiRuntimeServicesData) {
    // SMRAM is runtime memory; no other pool type is to be had there.
    Status = EFI_INVALID_PARAMETER;
  } else {
    Status = memory_.AllocatePool(PoolType, Size, Buffer);
    if (!Status.IsError()) {
      // FreePool accepts only addresses in this set, so each successful allocation has to enter
      // it.
      smram_pool_.insert(*Buffer);
      memory_.NoteAllocatedByImage(reinterpret_cast<uintptr_t>(*Buffer));
    }
  }
  trace_.CompleteWith(Entry, [&] { return StatusName(Status); });
  return Status;
}

EFI_STATUS SmmCore::FreePool(VOID* Buffer) {
  const size_t Entry = trace_.BeginWith([] { return std::string("Smst.SmmFreePool()"); });
  EFI_STATUS Status = EFI_SUCCESS;
  if (auto Injected = faults_.Hit("Smst.SmmFreePool")) {
    Status = EFI_STATUS{*Injected};
    // The buffer stays in smram_pool_, so a later attempt to free it is still recognised.
    memory_.NoteReleaseRefused(Buffer);
  } else if (smram_pool_.count(Buffer) == 0) {
    violations_.Report("SmmFreePool of a buffer that is not allocated SMRAM pool");
    Status = EFI_INVALID_PARAMETER;
  } else {
    // Once erased, the address counts as unknown: a second free of it is reported as a violation
    // unless the pool hands the address out again.
    smram_pool_.erase(Buffer);
    Status = memory_.FreePool(Buffer);
  }
  trace_.CompleteWith(Entry, [&] { return StatusName(Status); });
  return Status;
}

// The result points into notifications_ and is valid only until an entry is added or erased. A
// NULL Registration, or a value that no entry holds, gives nullptr.
SmmNotification* SmmCore::FindRegistration(const VOID* const* Registration) {
  if (Registration == nullptr) return nullptr;
  for (SmmNotification& Notification : notifications_) {
    if (Notification.Registration == reinterpret_cast<uintptr_t>(*Registration)) return &Notification;
  }
  return nullptr;
}

EFI_STATUS SmmCore::Unhook(const EFI_GUID& Protocol, VOID** Registration) {
  SmmNotification* Notification = FindRegistration(Registration);
  // The registration alone is not enough: one handed out for another protocol is refused too, and
  // the list stays as it was.
  if (Notification == nullptr || Notification->Protocol != Protocol) {
    violations_.Report("SMM notification for " + GuidName(Protocol) + " unhooked with a registration it does not have");
    return EFI_NOT_FOUND;
  }
  // The pointer's distance from the start of the vector is the index to erase. Erasing closes the
  // gap without reordering the rest, which keeps registration order.
  notifications_.erase(notifications_.begin() + (Notification - notifications_.data()));
  return EFI_SUCCESS;
}

EFI_STATUS SmmCore::RegisterProtocolNotify(const EFI_GUID* Protocol, EFI_SMM_NOTIFY_FN Function, VOID** Registration) {
  const size_t Entry =
      trace_.BeginWith([&] {
        return "Smst.SmmRegisterProtocolNotify(" + GuidArg(Protocol) + (Function == nullptr ? ", NULL)" : ")");
      });
  EFI_STATUS Status = EFI_SUCCESS;
  if (auto Injected = faults_.Hit("Smst.SmmRegisterProtocolNotify")) {
    Status = EFI_STATUS{*Injected};
    // Only a refused unhooking of a known registration is marked. The mark keeps UnloadDriverImage
    // and InstallProtocol from blaming the driver for an entry it tried to remove.
    if (SmmNotification* Notification = Function == nullptr ? FindRegistration(Registration) : nullptr) {
      Notification->UnhookRefused = true;
    }
  } else if (Protocol == nullptr || Registration == nullptr) {
    Status = EFI_INVALID_PARAMETER;
  } else if (Function == nullptr) {
    Status = Unhook(*Protocol, Registration);
  } else {
    // The counter is raised before use, so the first registration is 1 and a zeroed *Registration
    // matches no entry. Values are not reused after an unhooking. An entry made after the unload
    // does not count as the image's.
    notifications_.push_back({*Protocol, Function, ++last_registration_, !unloaded_});
    *Registration = reinterpret_cast<VOID*>(last_registration_);
  }
  trace_.CompleteWith(Entry, [&] { return StatusName(Status); });
  return Status;
}

// Leftover entries are reported but stay in the list; InstallProtocol relies on unloaded_ to skip
// them.
void SmmCore::UnloadDriverImage() {
  unloaded_ = true;
  for (const SmmNotification& Notification : notifications_) {
    if (Notification.ByImage && !Notification.UnhookRefused) {
      violations_.Report("SMM notification for " + GuidName(Notification.Protocol) +
                         " left registered by the unloaded driver image");
    }
  }
}

// Installing the same protocol again adds another entry to installed_ and runs the notifications
// again with a new handle, since the handle value is derived from the count of installations.
void SmmCore::InstallProtocol(const EFI_GUID& Protocol) {
  installed_.push_back(Protocol);
  // Handles of the SMM protocol database are the core's own; the driver
  // gets one only to ignore it.
  const auto Handle = reinterpret_cast<EFI_HANDLE>(static_cast<uintptr_t>(0x534D0000 + installed_.size()));
  // A notification function may itself register; its new entry is appended beyond this count and
  // does not run for the current installation.
  const size_t Registered = notifications_.size();
  for (size_t i = 0; i < Registered; ++i) {
    // This is a copy, since a registration made inside the callback can reallocate the vector and
    // would leave a reference dangling.
    const SmmNotification Notification = notifications_[i];
    if (Notification.Protocol != Protocol) continue;
    // The function belongs to an image that is gone, so it must not be called. The attempt is a
    // violation only if the driver never had an unhooking refused.
    if (unloaded_ && Notification.ByImage) {
      if (!Notification.UnhookRefused) {
        violations_.Report("SMM notification of the unloaded driver image called (" + GuidName(Protocol) + ")");
      }
      continue;
    }
    const size_t Entry = trace_.BeginWith([&] { return "SmmNotify(" + GuidName(Protocol) + ")"; });
    const EFI_GUID Installed = Protocol;
    // The interface argument is null because protocols are installed here without one. The GUID
    // pointer refers to a local copy that lives only for this call.
    const EFI_STATUS Status = Notification.Function(&Installed, nullptr, Handle);
    trace_.CompleteWith(Entry, [&] { return StatusName(Status); });
  }
}

}  // namespace sim
