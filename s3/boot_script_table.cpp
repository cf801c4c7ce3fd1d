#include "s3/boot_script_table.h"

#include "core/debug_log.h"
#include "core/debug_text.h"
#include "core/driver_events.h"
#include "core/locate_interface.h"
#include "core/memory.h"
#include "core/module_globals.h"
#include "s3/found_control_block.h"
#include "s3/lock_box_client.h"
#include "s3/s3_state.h"
#include "s3/smram_mirror.h"
#include "uefi/dxe_smm_ready_to_lock.h"

namespace {

// The resume code reaches the table before paging is set up, so it and its
// control block live in reserved pages below 4 GiB.
constexpr EFI_PHYSICAL_ADDRESS kHighestScriptAddress = 0xFFFFFFFF;
constexpr UINT16 kNewTablePages = 4;
constexpr UINT16 kGrowthPages = 2;
// Kept free before the lock: the room SMRAM code appends into afterwards.
constexpr UINT16 kPagesHeldBack = 2;
constexpr UINT16 kMaxScriptPages = 0xFFFF;

constexpr UINT8 MemoryWriteLength(UINT8 ElementSize) {
  return static_cast<UINT8>(sizeof(BOOT_SCRIPT_MEM_WRITE) + ElementSize);
}
constexpr UINT8 MemoryReadWriteLength(UINT8 ElementSize) {
  return static_cast<UINT8>(sizeof(BOOT_SCRIPT_MEM_READ_WRITE) + 2 * ElementSize);
}
constexpr UINT8 kMaxEntryLength = MemoryReadWriteLength(8);
// The widest element still leaves the entry inside its 8-bit Length.
static_assert(sizeof(BOOT_SCRIPT_MEM_WRITE) + 8 <= 0xFF && sizeof(BOOT_SCRIPT_MEM_READ_WRITE) + 2 * 8 <= 0xFF);

template <typename T>
T* At(UINT64 Address) {
  return reinterpret_cast<T*>(static_cast<UINTN>(Address));
}

EFI_PCD_PROTOCOL* PcdProtocol() {
  if (gS3.Pcd == nullptr) gS3.Pcd = static_cast<EFI_PCD_PROTOCOL*>(LocateInterface(EFI_PCD_PROTOCOL::Guid));
  return gS3.Pcd;
}

bool AllocateScriptPages(UINTN Pages, EFI_PHYSICAL_ADDRESS* Address) {
  *Address = kHighestScriptAddress;
  return !gModule.BootServices->AllocatePages(AllocateMaxAddress, EfiReservedMemoryType, Pages, Address).IsError();
}

// Signalled once straight away, for a platform that installed the protocol
// before this driver was loaded; from then on the handler runs at every
// installation. False when the notification could not be registered.
bool RegisterReadyToLockNotification() {
  EFI_BOOT_SERVICES* BootServices = gModule.BootServices;
  EFI_EVENT Event = nullptr;
  if (BootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnDxeSmmReadyToLock, nullptr, &Event).IsError()) {
    return false;
  }
  VOID* Registration;
  if (BootServices->RegisterProtocolNotify(&EFI_DXE_SMM_READY_TO_LOCK_PROTOCOL::Guid, Event, &Registration)
          .IsError()) {
    IgnoreStatus(BootServices->CloseEvent(Event));
    return false;
  }
  RememberDriverEvent(Event);
  IgnoreStatus(BootServices->SignalEvent(Event));
  return true;
}

// Gives back the control block this image created, with its table, and its
// PCD entry, so that the next module with the table code creates its own
// and registers its own lock. A locked one stays: the lock boxes put the
// table and ScriptBase back into its pages on every S3 resume. The entries
// this image appended go with the table, so the next S3 resume does not
// replay them, although what they restore (the panel's GPU registers) was
// written during this boot.
void WithdrawCreatedControl() {
  BOOT_SCRIPT_CONTROL* Control = gS3.CreatedControl;
  if (Control == nullptr || Control->Locked != 0) return;
  const bool StillPublished =
      gS3.CreatedControlPublished &&
      PcdProtocol()->Set64(&kBootScriptPcdTokenSpaceGuid, kBootScriptControlPcdToken, 0).IsError();
  const EFI_PHYSICAL_ADDRESS Table = Control->ScriptBase;
  const UINT16 TablePages = Control->ScriptPages;
  if (Table != 0) {
    LogWarning("s3", "%u bytes of resume entries withdrawn with the table: the next S3 resume does not replay them",
               Control->ScriptLength - static_cast<UINT32>(sizeof(BOOT_SCRIPT_TABLE_HEADER)));
  }
  EFI_BOOT_SERVICES* BootServices = gModule.BootServices;
  if (StillPublished) {
    // Later modules will find the block and register no lock of their own.
    RetireControlBlock(*Control, FALSE);
    LogWarning("s3", "PCD 30000h not set back: control block %llXh retired, no module can append to it",
               reinterpret_cast<UINTN>(Control));
  }
  if (Table != 0) IgnoreStatus(BootServices->FreePages(Table, TablePages));
  if (!StillPublished) IgnoreStatus(BootServices->FreePages(reinterpret_cast<UINTN>(Control), 1));
  gS3.CreatedControl = nullptr;
  gS3.CurrentControl = nullptr;
}

// Lengths are summed in 64 bits: the control block is shared with other
// modules, and fields that disagree with the allocation must not wrap a sum
// into a write outside it.
bool FitsInPages(UINT64 Length, UINT64 Pages) { return Length <= Pages * EFI_PAGE_SIZE; }

bool CreateTable(BOOT_SCRIPT_CONTROL& Control) {
  EFI_PHYSICAL_ADDRESS Base;
  if (!AllocateScriptPages(kNewTablePages, &Base)) return false;
  LogInfo("s3", "table created: %u pages at %llXh", kNewTablePages, Base);
  auto* Header = At<BOOT_SCRIPT_TABLE_HEADER>(Base);
  Header->OpCode = kScriptHeaderOpCode;
  Header->Length = sizeof(BOOT_SCRIPT_TABLE_HEADER);
  Header->TotalLength = 0;
  Control.ScriptLength = sizeof(BOOT_SCRIPT_TABLE_HEADER);
  Control.ScriptPages = kNewTablePages;
  Control.ScriptBase = Base;
  return true;
}

bool GrowTable(BOOT_SCRIPT_CONTROL& Control) {
  const UINT16 Pages = static_cast<UINT16>(Control.ScriptPages + kGrowthPages);
  EFI_PHYSICAL_ADDRESS Base;
  if (!AllocateScriptPages(Pages, &Base)) return false;
  LogInfo("s3", "table grown to %u pages at %llXh", Pages, Base);
  CopyBytes(At<VOID>(Base), At<VOID>(Control.ScriptBase), Control.ScriptLength);
  IgnoreStatus(gModule.BootServices->FreePages(Control.ScriptBase, Control.ScriptPages));
  Control.ScriptBase = Base;
  Control.ScriptPages = Pages;
  return true;
}

UINT8* ReserveEntryBeforeLock(BOOT_SCRIPT_CONTROL& Control, UINT8 Size) {
  if (Control.ScriptBase == 0 && !CreateTable(Control)) return nullptr;
  const UINT64 End = UINT64{Control.ScriptLength} + Size;
  const UINT64 Needed = End + sizeof(BOOT_SCRIPT_TERMINATOR);
  const UINT16 Pages = Control.ScriptPages;
  if (!FitsInPages(Needed, Pages > kPagesHeldBack ? Pages - kPagesHeldBack : 0)) {
    // After one growth the usable room is the old allocation. That is
    // always enough for a table whose fields agree with it (an entry has at
    // most 255 bytes, a growth adds 8192 of room); a table that needs more
    // is refused rather than grown past its own bounds.
    if (Pages > kMaxScriptPages - kGrowthPages || !FitsInPages(Needed, Pages) || !GrowTable(Control)) {
      LogWarning("s3", "entry of %u bytes refused: ScriptLength %Xh, %u pages, no growth", Size, Control.ScriptLength,
                 Pages);
      return nullptr;
    }
  }
  UINT8* Entry = At<UINT8>(Control.ScriptBase) + Control.ScriptLength;
  Control.ScriptLength = static_cast<UINT32>(End);
  return Entry;
}

UINT8* ReserveEntry(UINT8 Size) {
  BOOT_SCRIPT_CONTROL* Control = gS3.CurrentControl;
  if (Control == nullptr) {
    LogWarning("s3", "entry of %u bytes refused: no control block", Size);
    return nullptr;
  }
  if (Control->Locked == 0) return ReserveEntryBeforeLock(*Control, Size);
  // After the lock only code running in SMRAM appends.
  if (Control->SmmCopy == 0) {
    LogWarning("s3", "entry of %u bytes refused: the table is locked and this is not SMRAM", Size);
    return nullptr;
  }
  return ReserveEntryInSmram(Size);
}

// Every entry goes in the same way: room for all of it, every byte written,
// then the commit that mirrors it where the table is kept from SMRAM.
bool AppendEntry(const UINT8* Bytes, UINT8 Length) {
  UINT8* Entry = ReserveEntry(Length);
  if (Entry == nullptr) return false;
  CopyBytes(Entry, Bytes, Length);
  CommitEntry(Entry);
  return true;
}

}  // namespace

void RetireControlBlock(BOOT_SCRIPT_CONTROL& Control, BOOLEAN SmramCopy) {
  FillBytes(&Control, 0, sizeof(Control));
  Control.Locked = 1;
  if (SmramCopy) {
    Control.SmmCopy = 1;
    Control.ScriptBase = reinterpret_cast<UINTN>(&Control);
  }
}

void SaveInLockBox(const EFI_GUID& Guid, UINT64 Buffer, UINT64 Length) {
  IgnoreStatus(LockBoxSave(&Guid, Buffer, Length));
  IgnoreStatus(LockBoxSetAttributes(&Guid));
}

EFI_STATUS InitBootScriptTable() {
  EFI_PCD_PROTOCOL* Pcd = PcdProtocol();
  // Without the PCD entry the table could not be shared with the other
  // modules; a private one would be saved over theirs at the lock.
  if (Pcd == nullptr) {
    LogError("s3", "no PCD protocol: no boot script table");
    return EFI_NOT_FOUND;
  }

  const UINT64 Found = Pcd->Get64(&kBootScriptPcdTokenSpaceGuid, kBootScriptControlPcdToken);
  bool LockRegistered = true;
  if (Found != 0) {
    // Another module created it, and registered the lock notification. What
    // cannot be a control block is left alone, PCD entry included: this
    // image records no resume entries then, and no SMRAM copy is made of it.
    if (!IsUsableControlBlock(Found)) {
      LogWarning("s3", "no resume entries this boot: the control block PCD 30000h names is left as it is");
      return EFI_NOT_FOUND;
    }
    gS3.CurrentControl = At<BOOT_SCRIPT_CONTROL>(Found);
    LogInfo("s3", "control block found at %llXh (PCD 30000h)", Found);
  } else {
    EFI_PHYSICAL_ADDRESS Created;
    if (!AllocateScriptPages(1, &Created)) {
      LogError("s3", "no page below 4 GiB for the control block: no boot script table");
      return EFI_OUT_OF_RESOURCES;
    }
    // Whether the entry took the address matters only to a failing image
    // entry, which withdraws what it published.
    gS3.CreatedControlPublished =
        !Pcd->Set64(&kBootScriptPcdTokenSpaceGuid, kBootScriptControlPcdToken, Created).IsError();
    FillBytes(At<VOID>(Created), 0, sizeof(BOOT_SCRIPT_CONTROL));
    gS3.CreatedControl = At<BOOT_SCRIPT_CONTROL>(Created);
    // In place before the notification is signalled: on a platform that has
    // locked already, the handler runs during the signal.
    gS3.CurrentControl = gS3.CreatedControl;
    LockRegistered = RegisterReadyToLockNotification();
    LogInfo("s3", "control block created at %llXh, lock notification registered %u", Created, LockRegistered);
    if (!gS3.CreatedControlPublished) {
      LogWarning("s3", "PCD 30000h did not take the control block: later modules make tables of their own");
    }
  }
  const EFI_STATUS Mirror = InitSmramMirror();
  // Later modules take a published control block as found and register no
  // lock of their own; without this image's notification nobody would lock
  // the table outside SMRAM, where no SMM ready-to-lock does it instead.
  if (!LockRegistered && gS3.SmmControl == nullptr) {
    LogError("s3", "nobody would lock the table: control block withdrawn, no resume entries this boot");
    WithdrawCreatedControl();
    return EFI_OUT_OF_RESOURCES;
  }
  return Mirror;
}

void WithdrawBootScriptTable() {
  WithdrawSmramMirror();
  WithdrawCreatedControl();
}

EFI_STATUS AppendMemoryWrite(EFI_BOOT_SCRIPT_WIDTH Width, UINT64 Address, const VOID* Value) {
  const UINT8 ElementSize = BootScriptElementSize(Width);
  const UINT8 Length = MemoryWriteLength(ElementSize);
  UINT8 Bytes[kMaxEntryLength];
  const BOOT_SCRIPT_MEM_WRITE Fields = {EFI_BOOT_SCRIPT_MEM_WRITE_OPCODE, Length, Width, 1, Address};
  CopyBytes(Bytes, &Fields, sizeof(Fields));
  CopyBytes(Bytes + sizeof(Fields), Value, ElementSize);
  const bool Appended = AppendEntry(Bytes, Length);
  if (Appended) {
    LogInfo("s3", "memory write %s %llXh = %s: appended", DebugWidth(Width).Text, Address,
            DebugElement(Value, ElementSize).Text);
  } else {
    LogWarning("s3", "memory write %s %llXh = %s not recorded, not restored on resume",
               DebugWidth(Width).Text, Address, DebugElement(Value, ElementSize).Text);
  }
  return Appended ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

void AppendMemoryReadWrite(EFI_BOOT_SCRIPT_WIDTH Width, UINT64 Address, const VOID* Data, const VOID* DataMask) {
  const UINT8 ElementSize = BootScriptElementSize(Width);
  const UINT8 Length = MemoryReadWriteLength(ElementSize);
  UINT8 Bytes[kMaxEntryLength];
  const BOOT_SCRIPT_MEM_READ_WRITE Fields = {EFI_BOOT_SCRIPT_MEM_READ_WRITE_OPCODE, Length, Width, Address};
  CopyBytes(Bytes, &Fields, sizeof(Fields));
  CopyBytes(Bytes + sizeof(Fields), Data, ElementSize);
  CopyBytes(Bytes + sizeof(Fields) + ElementSize, DataMask, ElementSize);
  const bool Appended = AppendEntry(Bytes, Length);
  if (Appended) {
    LogInfo("s3", "memory read-write %s %llXh: OR %s, AND %s: appended", DebugWidth(Width).Text, Address,
            DebugElement(Data, ElementSize).Text, DebugElement(DataMask, ElementSize).Text);
  } else {
    LogWarning("s3", "memory read-write %s %llXh: OR %s, AND %s not recorded, not restored on resume",
               DebugWidth(Width).Text, Address, DebugElement(Data, ElementSize).Text,
               DebugElement(DataMask, ElementSize).Text);
  }
}

void CloseScript() {
  BOOT_SCRIPT_CONTROL* Control = gS3.CurrentControl;
  if (Control == nullptr || Control->ScriptBase == 0) return;
  const UINT64 Total = UINT64{Control->ScriptLength} + sizeof(BOOT_SCRIPT_TERMINATOR);
  if (!FitsInPages(Total, Control->ScriptPages)) {
    LogWarning("s3", "not closed: ScriptLength %Xh leaves no terminator room in %u pages", Control->ScriptLength,
               Control->ScriptPages);
    return;
  }
  const BOOT_SCRIPT_TERMINATOR Terminator = {kScriptTerminatorOpCode, sizeof(BOOT_SCRIPT_TERMINATOR)};
  CopyBytes(At<UINT8>(Control->ScriptBase) + Control->ScriptLength, &Terminator, sizeof(Terminator));
  At<BOOT_SCRIPT_TABLE_HEADER>(Control->ScriptBase)->TotalLength = static_cast<UINT32>(Total);
  LogInfo("s3", "table closed: TotalLength %llXh", Total);
}

VOID EFIAPI OnDxeSmmReadyToLock(EFI_EVENT /*Event*/, VOID* /*Context*/) {
  VOID* Interface;
  if (gModule.BootServices->LocateProtocol(&EFI_DXE_SMM_READY_TO_LOCK_PROTOCOL::Guid, nullptr, &Interface).IsError()) {
    LogInfo("s3", "DXE SMM ready-to-lock not installed yet: table open");
    return;
  }
  BOOT_SCRIPT_CONTROL* Control = gS3.CurrentControl;
  if (Control == nullptr || Control->Locked != 0) return;

  // What follows says whether the table was closed, and each lock-box
  // message whether the keeper took it.
  if (Control->ScriptBase == 0) {
    LogInfo("s3", "DXE SMM ready-to-lock before any entry: no table to close, save or replay");
  } else {
    LogInfo("s3", "DXE SMM ready-to-lock: table %llXh (%u pages, ScriptLength %Xh) to close, lock and save",
            Control->ScriptBase, Control->ScriptPages, Control->ScriptLength);
  }
  CloseScript();
  Control->Locked = 1;
  // The whole allocation, the held-back pages included, so that the updates
  // SMRAM code makes after the lock stay inside the saved size.
  SaveInLockBox(kScriptTableLockBoxGuid, Control->ScriptBase, UINT64{Control->ScriptPages} * EFI_PAGE_SIZE);
  SaveInLockBox(kScriptBaseLockBoxGuid, reinterpret_cast<UINTN>(Control) + offsetof(BOOT_SCRIPT_CONTROL, ScriptBase),
                sizeof(Control->ScriptBase));
}
