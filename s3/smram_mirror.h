// The SMRAM half of the boot script table. Where the table code runs inside
// SMRAM it keeps a copy of the control block in SMRAM, switches every table
// operation to that copy when the platform locks SMM, appends after the lock
// into the pages held back for it and mirrors each entry into the table lock
// box, saves the script as it stands when boot ends, and after an S3 resume
// goes back to that end-of-boot script before it appends again.
//
// Outside SMRAM, where this boot-service driver is loaded, the
// initialisation finds InSmm FALSE and registers nothing, and an entry needs
// nothing more once written: the whole table is saved at the lock.
#pragma once

#include "uefi/base.h"
#include "uefi/status.h"

// Sets up the SMRAM copy of the control block (published in PCD token 63)
// and the SMM notifications, in SMRAM only. EFI_OUT_OF_RESOURCES without
// SMRAM pool for the copy, EFI_NOT_FOUND without the PCD protocol to share
// it through; the table then keeps working outside SMRAM alone.
EFI_STATUS InitSmramMirror();

// For a failing image entry: unhooks the SMM notifications registered into
// the image, and withdraws the SMRAM copy it created from PCD token 63 and
// frees it (kept when the token cannot be withdrawn).
void WithdrawSmramMirror();

// Room for Size bytes after the lock, in SMRAM, inside the allocation; the
// terminator already stands behind them. nullptr when refused.
UINT8* ReserveEntryInSmram(UINT8 Size);

// Called once every byte of an entry is written; an entry appended in SMRAM
// after the lock goes into the table lock box with the terminator behind it.
void CommitEntry(const UINT8* Entry);

// SMM notifications; they ignore their arguments and return EFI_SUCCESS.
// At SMM ready-to-lock: locks the table if that has not happened yet and
// switches to the SMRAM copy, once.
EFI_STATUS EFIAPI OnSmmReadyToLock(const EFI_GUID* Protocol, VOID* Interface, EFI_HANDLE Handle);
// When boot ends (ExitBootServices or a legacy boot), once: saves the
// end-of-boot script and the control block.
EFI_STATUS EFIAPI OnSmmEndOfBoot(const EFI_GUID* Protocol, VOID* Interface, EFI_HANDLE Handle);
