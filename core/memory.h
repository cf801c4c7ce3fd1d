// Byte copies and fills. The firmware image brings its own memcpy/memset;
// the compiler builtins lower to those or to inline code.
#pragma once

#include "uefi/base.h"

inline void CopyBytes(VOID* Destination, const VOID* Source, UINTN Length) {
  __builtin_memcpy(Destination, Source, Length);
}

inline void FillBytes(VOID* Destination, UINT8 Value, UINTN Length) { __builtin_memset(Destination, Value, Length); }
