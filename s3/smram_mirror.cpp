#include "s3/smram_mirror.h"

// Outside SMRAM there is no SMRAM copy of the control block to set up.
EFI_STATUS InitSmramMirror() { return EFI_SUCCESS; }

// Outside SMRAM nothing appends after the lock: the table is saved and closed.
UINT8* ReserveEntryInSmram(UINT8 /*Size*/) { return nullptr; }

// Outside SMRAM an entry is complete once written: the whole table is saved
// into its lock box at the lock.
void CommitEntry(const UINT8* /*Entry*/) {}
