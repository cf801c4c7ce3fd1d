#include "s3/smram_mirror.h"

#include "core/debug_log.h"
#include "core/locate_interface.h"
#include "core/memory.h"
#include "core/pcd_token_number.h"
#include "s3/boot_script_table.h"
#include "s3/lock_box_client.h"
#include "s3/s3_state.h"
#include "uefi/smm_base2.h"
#include "uefi/smm_end_of_boot.h"
#include "uefi/smm_ready_to_lock.h"

namespace {

// The key is kept for a failing image entry, which unhooks the notification
// before the image is unloaded.
void RegisterSmmNotification(EFI_SMM_SYSTEM_TABLE2* Smst, const EFI_GUID& Protocol, EFI_SMM_NOTIFY_FN Function) {
  VOID* Registration;
  if (Smst->SmmRegisterProtocolNotify(&Protocol, Function, &Registration).IsError() ||
      gS3.SmmNotificationCount == S3State::kMaxSmmNotifications) {
    return;
  }
  gS3.SmmNotifications[gS3.SmmNotificationCount++] = {&Protocol, Registration};
}

// The SMM system table, or nullptr when the code does not run inside SMRAM,
// the only place where the table is to be had.
EFI_SMM_SYSTEM_TABLE2* SmstInSmram() {
  const auto* SmmBase2 = static_cast<const EFI_SMM_BASE2_PROTOCOL*>(LocateInterface(EFI_SMM_BASE2_PROTOCOL::Guid));
  if (SmmBase2 == nullptr) return nullptr;
  BOOLEAN InSmram = FALSE;
  if (SmmBase2->InSmm(SmmBase2, &InSmram).IsError() || !InSmram) return nullptr;
  EFI_SMM_SYSTEM_TABLE2* Smst;
  if (SmmBase2->GetSmstLocation(SmmBase2, &Smst).IsError()) return nullptr;
  return Smst;
}

UINT8* ScriptBytes(const BOOT_SCRIPT_CONTROL& Control) {
  return reinterpret_cast<UINT8*>(static_cast<UINTN>(Control.ScriptBase));
}

// After an S3 resume the keeper has put the control block back as it stood
// at the end of boot, while the table still holds what was appended before
// the sleep: both go back to the end-of-boot script. An end-of-boot length
// that does not fit the table (a control block that other code left or
// changed) would have the keeper write outside it and the length wrap, so
// the append is refused instead.
bool ReturnToEndOfBootScript(BOOT_SCRIPT_CONTROL& Control) {
  const UINT32 EndOfBoot = Control.EndOfBootLength;
  if (EndOfBoot < sizeof(BOOT_SCRIPT_TABLE_HEADER) + sizeof(BOOT_SCRIPT_TERMINATOR)) {
    LogWarning("smram", "append refused: end-of-boot length %Xh is shorter than header and terminator", EndOfBoot);
    return false;
  }
  if (EndOfBoot > UINT64{Control.ScriptPages} * EFI_PAGE_SIZE) {
    LogWarning("smram", "append refused: end-of-boot length %Xh beyond the %u pages of the table", EndOfBoot,
               Control.ScriptPages);
    return false;
  }
  // The keeper reports the saved length in it; the table lock box receives
  // the end-of-boot script whatever it says.
  UINT64 Length = EndOfBoot;
  IgnoreStatus(LockBoxRestore(&kEndOfBootScriptLockBoxGuid, Control.ScriptBase, &Length));
  IgnoreStatus(LockBoxUpdate(0, Control.ScriptBase, EndOfBoot));
  Control.SavedCopyMarker = 0;
  Control.ScriptLength = EndOfBoot - sizeof(BOOT_SCRIPT_TERMINATOR);
  LogInfo("smram", "ScriptLength back to the end-of-boot script's %Xh bytes, restored from its lock box", EndOfBoot);
  return true;
}

// The table in reserved memory can be written from outside SMRAM after the
// lock; its lock box holds it as SMRAM code left it, so that copy is put
// back first and saved as the end-of-boot script.
// A length that does not fit the table (a control block that other code
// left or changed) would have the keeper read past it; nothing is saved then,
// and after a resume the table is not taken back to a script it never had.
void SaveEndOfBootScript(const BOOT_SCRIPT_CONTROL& Control) {
  IgnoreStatus(LockBoxRestore(&kScriptTableLockBoxGuid, 0, nullptr));
  if (Control.EndOfBootLength > UINT64{Control.ScriptPages} * EFI_PAGE_SIZE) {
    LogWarning("smram", "end-of-boot script not saved: length %Xh beyond the %u pages of the table",
               Control.EndOfBootLength, Control.ScriptPages);
    return;
  }
  IgnoreStatus(LockBoxSave(&kEndOfBootScriptLockBoxGuid, Control.ScriptBase, Control.EndOfBootLength));
}

}  // namespace

EFI_STATUS InitSmramMirror() {
  EFI_SMM_SYSTEM_TABLE2* Smst = SmstInSmram();
  if (Smst == nullptr) {
    LogInfo("smram", "not running in SMRAM: no SMRAM copy of the control block");
    return EFI_SUCCESS;
  }
  // Without the PCD entry the copy could not be shared with the other
  // modules in SMRAM; the table keeps working as outside SMRAM.
  PCD_TOKEN_NUMBER_PROTOCOL* Pcd = PcdTokenNumber();
  if (Pcd == nullptr) {
    LogError("smram", "no PCD token-number protocol: no SMRAM copy");
    return EFI_NOT_FOUND;
  }

  gS3.Smst = Smst;
  UINT64 Found = Pcd->Get64(kSmmControlPcdToken);
  if (Found == 0) {
    VOID* Copy;
    if (Smst->SmmAllocatePool(EfiRuntimeServicesData, sizeof(BOOT_SCRIPT_CONTROL), &Copy).IsError()) {
      LogError("smram", "no SMRAM pool for the control block copy: the table stays outside SMRAM");
      return EFI_OUT_OF_RESOURCES;
    }
    Found = reinterpret_cast<UINTN>(Copy);
    gS3.CreatedSmmControlPublished = !Pcd->Set64(kSmmControlPcdToken, Found).IsError();
    FillBytes(Copy, 0, sizeof(BOOT_SCRIPT_CONTROL));
    gS3.CreatedSmmControl = static_cast<BOOT_SCRIPT_CONTROL*>(Copy);
    // The module that creates the copy saves it when boot ends.
    RegisterSmmNotification(Smst, kSmmExitBootServicesNotifyGuid, OnSmmEndOfBoot);
    RegisterSmmNotification(Smst, kSmmLegacyBootNotifyGuid, OnSmmEndOfBoot);
  }
  gS3.SmmControl = reinterpret_cast<BOOT_SCRIPT_CONTROL*>(static_cast<UINTN>(Found));
  RegisterSmmNotification(Smst, EFI_SMM_READY_TO_LOCK_PROTOCOL::Guid, OnSmmReadyToLock);
  LogInfo("smram", "SMRAM copy of the control block at %llXh (PCD 63), %s", Found,
          gS3.CreatedSmmControl != nullptr ? "created here" : "found");
  return EFI_SUCCESS;
}

void WithdrawSmramMirror() {
  EFI_SMM_SYSTEM_TABLE2* Smst = gS3.Smst;
  if (Smst == nullptr) return;
  // A NULL function unhooks the registration given, so that the SMM core
  // never calls into the unloaded image.
  for (UINTN i = 0; i < gS3.SmmNotificationCount; ++i) {
    VOID* Registration = gS3.SmmNotifications[i].Registration;
    IgnoreStatus(Smst->SmmRegisterProtocolNotify(gS3.SmmNotifications[i].Protocol, nullptr, &Registration));
  }
  gS3.SmmNotificationCount = 0;

  BOOT_SCRIPT_CONTROL* Copy = gS3.CreatedSmmControl;
  // A copy found is another module's. One this image created goes: the next
  // module then creates its own and registers the end-of-boot save, which
  // nobody makes for this one now. One that token 63 still names stays,
  // retired: later modules find it, and nothing they appended after the lock
  // would be saved at the end of boot or taken back after a resume.
  if (Copy == nullptr) return;
  if (gS3.CreatedSmmControlPublished && PcdTokenNumber()->Set64(kSmmControlPcdToken, 0).IsError()) {
    RetireControlBlock(*Copy, TRUE);
    LogWarning("smram", "PCD 63 not set back: SMRAM copy %llXh retired, no module can append to it after the lock",
               reinterpret_cast<UINTN>(Copy));
  } else {
    IgnoreStatus(Smst->SmmFreePool(Copy));
  }
  gS3.CreatedSmmControl = nullptr;
  gS3.SmmControl = nullptr;
}

UINT8* ReserveEntryInSmram(UINT8 Size) {
  BOOT_SCRIPT_CONTROL& Control = *gS3.CurrentControl;
  if (Control.SavedCopyMarker != 0 && !ReturnToEndOfBootScript(Control)) return nullptr;
  // Summed in 64 bits, so that no length near 4 GiB wraps into room; the
  // table never grows after the lock.
  const UINT64 End = UINT64{Control.ScriptLength} + Size;
  if (End + sizeof(BOOT_SCRIPT_TERMINATOR) > UINT64{Control.ScriptPages} * EFI_PAGE_SIZE) {
    LogWarning("smram", "entry of %u bytes refused: ScriptLength %Xh, %u pages, no growth after the lock", Size,
               Control.ScriptLength, Control.ScriptPages);
    return nullptr;
  }
  UINT8* Entry = ScriptBytes(Control) + Control.ScriptLength;
  Control.ScriptLength = static_cast<UINT32>(End);
  CloseScript();
  return Entry;
}

void CommitEntry(const UINT8* Entry) {
  const BOOT_SCRIPT_CONTROL& Control = *gS3.CurrentControl;
  if (Control.Locked == 0 || Control.SmmCopy == 0) return;
  const UINT64 Offset = Entry - ScriptBytes(Control);
  const UINT32 Total = Control.ScriptLength + sizeof(BOOT_SCRIPT_TERMINATOR);
  IgnoreStatus(LockBoxUpdate(Offset, reinterpret_cast<UINTN>(Entry), Total - Offset));
  IgnoreStatus(
      LockBoxUpdate(offsetof(BOOT_SCRIPT_TABLE_HEADER, TotalLength), reinterpret_cast<UINTN>(&Total), sizeof(Total)));
}

EFI_STATUS EFIAPI OnSmmReadyToLock(const EFI_GUID* /*Protocol*/, VOID* /*Interface*/, EFI_HANDLE /*Handle*/) {
  BOOT_SCRIPT_CONTROL* Copy = gS3.SmmControl;
  if (gS3.CurrentControl == Copy) return EFI_SUCCESS;
  OnDxeSmmReadyToLock(nullptr, nullptr);
  // A copy with a table is one that another module filled already.
  if (Copy->ScriptBase == 0) {
    CopyBytes(Copy, gS3.CurrentControl, sizeof(BOOT_SCRIPT_CONTROL));
    Copy->SmmCopy = 1;
    LogInfo("smram", "SMM ready-to-lock: control block copied to %llXh, work goes on there",
            reinterpret_cast<UINTN>(Copy));
  } else {
    LogInfo("smram", "SMM ready-to-lock: copy at %llXh filled by another module, used as found",
            reinterpret_cast<UINTN>(Copy));
  }
  gS3.CurrentControl = Copy;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OnSmmEndOfBoot(const EFI_GUID* /*Protocol*/, VOID* /*Interface*/, EFI_HANDLE /*Handle*/) {
  BOOT_SCRIPT_CONTROL* Control = gS3.CurrentControl;
  // Exit boot services and a legacy boot may both be signalled.
  if (Control->EndOfBootSaved != 0) {
    LogInfo("smram", "end of boot again: saved already");
    return EFI_SUCCESS;
  }
  Control->EndOfBootLength = Control->ScriptLength + sizeof(BOOT_SCRIPT_TERMINATOR);
  // Each lock-box message says whether the keeper took it.
  LogInfo("smram", "end of boot: saving the end-of-boot script of %Xh bytes and the control block",
          Control->EndOfBootLength);
  SaveEndOfBootScript(*Control);
  Control->EndOfBootSaved = 1;
  // Only the lock box's copy carries the marker, so a live control block
  // that shows it has been put back on S3 resume.
  Control->SavedCopyMarker = 1;
  SaveInLockBox(kControlLockBoxGuid, reinterpret_cast<UINTN>(Control), sizeof(*Control));
  Control->SavedCopyMarker = 0;
  return EFI_SUCCESS;
}
