// Fixed texts stay in the image as 8-bit ASCII, half the size of the UCS-2
// the firmware takes; each is widened into a buffer of the caller's just
// before it is passed on.
#pragma once

#include "uefi/base.h"

constexpr UINTN AsciiLength(const char* Text) {
  UINTN Length = 0;
  while (Text[Length] != 0) ++Length;
  return Length;
}

// Buffer takes AsciiLength(Text) + 1 characters: the text and its zero.
inline void WidenAscii(const char* Text, CHAR16* Buffer) {
  UINTN i = 0;
  do {
    Buffer[i] = static_cast<UINT8>(Text[i]);
  } while (Text[i++] != 0);
}
