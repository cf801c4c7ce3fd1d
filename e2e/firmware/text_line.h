// One line of text built in a fixed buffer: what the rig's firmware programs
// print and record. Numbers are written as the project's traces write them,
// upper-case hexadecimal with the suffix h.
#pragma once

#include "uefi/base.h"
#include "uefi/status.h"

class TextLine {
 public:
  static constexpr UINTN kCapacity = 480;

  TextLine& Text(const char* Text);
  TextLine& Decimal(UINT64 Value);
  TextLine& Hex(UINT64 Value);                      // 1EFh
  TextLine& HexDigits(UINT64 Value, UINTN Digits);  // 01EF, without suffix
  TextLine& Bytes(const VOID* Data, UINTN Length);  // 00A1FF...
  TextLine& Ucs2(const CHAR16* Text);
  // In double quotes, with LF, CR, the quote and the backslash as \n, \r, \" and \\.
  TextLine& QuotedUcs2(const CHAR16* Text);
  TextLine& Guid(const EFI_GUID& Guid);  // 72C5E28C-7783-43A1-8767-FAD73FCCAFA4
  TextLine& Status(EFI_STATUS Status);   // EFI_NOT_FOUND, or the hex value

  const char* Data() const { return Buffer_; }
  UINTN Length() const { return Used_; }
  // Set when something did not fit; the line then ends where it was cut.
  bool Truncated() const { return Truncated_; }

 private:
  TextLine& Char(char C);

  char Buffer_[kCapacity + 1] = {};
  UINTN Used_ = 0;
  bool Truncated_ = false;
};
