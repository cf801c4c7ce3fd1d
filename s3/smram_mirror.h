// The SMRAM half of the boot script table: a copy of the control block in
// SMRAM that takes over at SMM ready-to-lock, appends after the lock into the
// pages held back for it and mirrors each entry into the table lock box.
//
// This driver is a boot-service driver, loaded outside SMRAM; there these
// operations have nothing to do, and that is what they do here.
#pragma once

#include "uefi/status.h"

// Sets up the SMRAM copy of the control block where the code runs in SMRAM.
EFI_STATUS InitSmramMirror();

// Room for Size bytes after the lock, in SMRAM only; nullptr when refused.
UINT8* ReserveEntryInSmram(UINT8 Size);

// Called once every byte of an entry is written; mirrors an entry appended
// in SMRAM after the lock into the table lock box.
void CommitEntry(const UINT8* Entry);
