// EFI_PCD_PROTOCOL of the PI specification: the platform configuration
// database, reached by token space GUID and token number.
#pragma once

#include <stddef.h>

#include "uefi/base.h"
#include "uefi/status.h"

struct EFI_PCD_PROTOCOL {
  static constexpr EFI_GUID Guid = {0x13A3F0F6, 0x264A, 0x3EF0, {0xF2, 0xE0, 0xDE, 0xC5, 0x12, 0x34, 0x2F, 0x34}};

  VOID* SetSku;
  VOID* Get8;
  VOID* Get16;
  VOID* Get32;
  UINT64(EFIAPI* Get64)(const EFI_GUID* Guid, UINTN TokenNumber);
  VOID* GetPtr;
  VOID* GetBool;
  VOID* GetSize;
  VOID* Set8;
  VOID* Set16;
  VOID* Set32;
  EFI_STATUS(EFIAPI* Set64)(const EFI_GUID* Guid, UINTN TokenNumber, UINT64 Value);
  VOID* SetPtr;
  VOID* SetBool;
  VOID* CallbackOnSet;
  VOID* CancelCallback;
  VOID* GetNextToken;
  VOID* GetNextTokenSpace;
};
static_assert(offsetof(EFI_PCD_PROTOCOL, Get64) == 4 * 8);
static_assert(offsetof(EFI_PCD_PROTOCOL, Set64) == 11 * 8);
static_assert(sizeof(EFI_PCD_PROTOCOL) == 18 * 8);
