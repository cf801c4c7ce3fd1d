// A control block found through PCD entry 30000h is trusted only when it can
// be one. The entry is written by whichever module created the table, and a
// firmware whose PCD database does not have the entry answers Get64 with
// whatever it finds: taken for a control block, such an address would have
// every append write through it.
#pragma once

#include "uefi/base.h"

// Whether Address can be a control block: a page-aligned page below 4 GiB in
// memory the memory map shows as reserved or ACPI NVS, as the creator
// allocates it, with fields that agree: ScriptLength within ScriptPages
// pages, and a table, where ScriptBase names one, of page-aligned pages below
// 4 GiB in such memory that starts with the table header. Nothing is read
// at an address before the memory map shows it kept, and nothing is written.
bool IsUsableControlBlock(UINT64 Address);
