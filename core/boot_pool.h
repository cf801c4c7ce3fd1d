// Temporary buffers in boot services pool. Each is freed by the operation
// that allocated it.
#pragma once

#include "uefi/base.h"

// EfiBootServicesData pool of Size bytes, or NULL when the pool is exhausted.
VOID* AllocateBootPool(UINTN Size);
// The same, holding a copy of Size bytes from Source.
VOID* AllocateBootPoolCopy(UINTN Size, const VOID* Source);
void FreeBootPool(VOID* Buffer);
