// The S3 boot script table that the resume path replays: register writes
// recorded while the platform boots, so that hardware this driver set up is
// put back the same way on wake from S3.
#pragma once

#include "s3/boot_script_format.h"
#include "uefi/status.h"

// Finds the platform's control block through the PCD entry, or creates it
// and registers the DXE SMM ready-to-lock notification. EFI_OUT_OF_RESOURCES
// when the control block's page cannot be had or the notification cannot be
// registered (the block created is then withdrawn as for a failing entry,
// so that the next module creates one it locks), EFI_NOT_FOUND without the
// PCD protocol or when what the PCD entry names cannot be a control block
// (s3/found_control_block.h); this image's appends are refused then.
EFI_STATUS InitBootScriptTable();

// For an image entry that fails, before the image is unloaded: leaves the
// platform as if this image had never created the table. The PCD entries go
// back to 0 and the control block, its table pages and the SMRAM copy are
// released, the SMM notifications unhooked. The entries already appended go
// with the table: the next S3 resume lacks them. A control block found stays
// as found, and one that is locked stays in place. One that a PCD entry
// still names because the firmware refused to set it back is retired
// (RetireControlBlock): later modules find it and take it as locked by its
// creator, so their appends, which nobody would ever save, are refused.
void WithdrawBootScriptTable();

// Leaves a control block that other modules may still find as a table
// closed with nothing in it, to which every reservation is refused: locked,
// so that no module outside SMRAM appends, and of no pages, so that neither
// does a module in SMRAM that copies it at SMM ready-to-lock. The SMRAM
// copy (SmramCopy TRUE) gets SmmCopy and names itself as its table of no
// pages, since SMM ready-to-lock fills only a copy whose ScriptBase is 0.
void RetireControlBlock(BOOT_SCRIPT_CONTROL& Control, BOOLEAN SmramCopy);

// Append one entry each. When the table has no room (or cannot grow, or is
// locked) nothing is recorded and AppendMemoryWrite says EFI_OUT_OF_RESOURCES.
EFI_STATUS AppendMemoryWrite(EFI_BOOT_SCRIPT_WIDTH Width, UINT64 Address, const VOID* Value);
void AppendMemoryReadWrite(EFI_BOOT_SCRIPT_WIDTH Width, UINT64 Address, const VOID* Data, const VOID* DataMask);

// Writes the terminator behind the last entry and the header's TotalLength.
void CloseScript();

// At DXE SMM ready-to-lock: closes the table once, marks it locked and saves
// it and its base address in lock boxes. Ignores both arguments.
VOID EFIAPI OnDxeSmmReadyToLock(EFI_EVENT Event, VOID* Context);

// Saves Length bytes at Buffer in the lock box Guid, to be put back where
// they were saved from when the firmware restores lock boxes on S3 resume,
// before the resume code reads them. The statuses change nothing.
void SaveInLockBox(const EFI_GUID& Guid, UINT64 Buffer, UINT64 Length);
