#include "e2e/firmware/text_line.h"

#include "uefi/status_names.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

TextLine& TextLine::Char(char C) {
  // Buffer_ starts zeroed and has one byte more than kCapacity, so the text stays NUL-terminated
  // even when full.
  if (Used_ < kCapacity) {
    Buffer_[Used_++] = C;
  } else {
    Truncated_ = true;
  }
  return *this;
}

TextLine& TextLine::Text(const char* Text) {
  while (*Text != '\0') Char(*Text++);
  return *this;
}

TextLine& TextLine::Decimal(UINT64 Value) {
  // The largest UINT64, 18446744073709551615, has exactly 20 digits. They come out lowest first
  // and are appended in reverse; the do loop makes zero print as 0.
  char Digits[20];
  UINTN Count = 0;
  do {
    Digits[Count++] = static_cast<char>('0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  while (Count > 0) Char(Digits[--Count]);
  return *this;
}

TextLine& TextLine::HexDigits(UINT64 Value, UINTN Digits) {
  // Takes the highest digit first: 1EFh with four digits shifts by 12, 8, 4 and 0 and gives 01EF.
  // Digits must not exceed 16, or the shift would reach the width of Value.
  for (UINTN Index = Digits; Index > 0; --Index) Char(kHexDigits[(Value >> (4 * (Index - 1))) & 0xF]);
  return *this;
}

TextLine& TextLine::Hex(UINT64 Value) {
  // Counts digits up to the highest nonzero one: 1EFh is still nonzero after a shift by 8 but not
  // by 12, so it takes three. Zero keeps one digit.
  UINTN Digits = 1;
  while (Digits < 16 && (Value >> (4 * Digits)) != 0) ++Digits;
  return HexDigits(Value, Digits).Char('h');
}

TextLine& TextLine::Bytes(const VOID* Data, UINTN Length) {
  const auto* Byte = static_cast<const UINT8*>(Data);
  for (UINTN Index = 0; Index < Length; ++Index) HexDigits(Byte[Index], 2);
  return *this;
}

// The rig's names and texts are ASCII; anything else is shown as '?'.
TextLine& TextLine::Ucs2(const CHAR16* Text) {
  for (; *Text != 0; ++Text) Char(*Text < 0x80 ? static_cast<char>(*Text) : '?');
  return *this;
}

TextLine& TextLine::QuotedUcs2(const CHAR16* String) {
  Char('"');
  for (; *String != 0; ++String) {
    switch (*String) {
      case u'\n':
        Text("\\n");
        break;
      case u'\r':
        Text("\\r");
        break;
      case u'"':
        Text("\\\"");
        break;
      case u'\\':
        Text("\\\\");
        break;
      default:
        Char(*String < 0x80 ? static_cast<char>(*String) : '?');
    }
  }
  return Char('"');
}

TextLine& TextLine::Guid(const EFI_GUID& Guid) {
  HexDigits(Guid.Data1, 8).Char('-').HexDigits(Guid.Data2, 4).Char('-').HexDigits(Guid.Data3, 4).Char('-');
  // Data4 is a byte array and prints in memory order, while the three fields before it print as
  // numbers.
  Bytes(Guid.Data4, 2).Char('-');
  return Bytes(Guid.Data4 + 2, 6);
}

TextLine& TextLine::Status(EFI_STATUS Status) {
  for (const EFI_STATUS_NAME& Known : kEfiStatusNames) {
    if (Known.Status == Status) return Text(Known.Name);
  }
  return Hex(Status.Value);
}
