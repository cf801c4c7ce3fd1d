#include "core/boot_pool.h"

#include "core/debug_log.h"
#include "core/debug_text.h"
#include "core/memory.h"
#include "core/module_globals.h"

VOID* AllocateBootPool(UINTN Size) {
  VOID* Buffer = nullptr;
  const EFI_STATUS Status = gModule.BootServices->AllocatePool(EfiBootServicesData, Size, &Buffer);
  if (Status.IsError()) {
    LogError("pool", "AllocatePool of %llXh bytes failed: %s", Size, DebugStatus(Status).Text);
    return nullptr;
  }
  return Buffer;
}

VOID* AllocateBootPoolCopy(UINTN Size, const VOID* Source) {
  VOID* Buffer = AllocateBootPool(Size);
  // With a Size of zero, Source is not read and may be null.
  if (Buffer != nullptr && Size != 0) CopyBytes(Buffer, Source, Size);
  return Buffer;
}

void FreeBootPool(VOID* Buffer) { IgnoreStatus(gModule.BootServices->FreePool(Buffer)); }
