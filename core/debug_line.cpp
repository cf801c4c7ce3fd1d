#include "core/debug_line.h"

namespace {

constexpr char kDriverName[] = "ZorvikPlatformDxe";
constexpr char kCutMark[] = "...";
constexpr UINTN kCutMarkLength = sizeof(kCutMark) - 1;
// Room for the text; the line end is always written after it.
constexpr UINTN kTextCapacity = kDebugLineCapacity - 2;
// Digits of the longest conversion: a 64-bit value in decimal.
constexpr UINTN kMaxDigits = 20;

class LineWriter {
 public:
  explicit LineWriter(DebugLine* Line) : line_(Line) { line_->Length = 0; }

  bool Full() const { return line_->Length == kTextCapacity; }

  void Put(char Character) {
    if (Full()) {
      cut_ = true;
      return;
    }
    line_->Text[line_->Length++] = Character;
  }

  void PutText(const char* Text) {
    for (; *Text != '\0'; ++Text) Put(*Text);
  }

  // More text was left than the line could take.
  void MarkCut() { cut_ = true; }

  void PutPrintable(char Character) { Put(Character >= 0x20 && Character <= 0x7E ? Character : '?'); }

  void Finish() {
    if (cut_) {
      for (UINTN i = 0; i < kCutMarkLength; ++i) line_->Text[kTextCapacity - kCutMarkLength + i] = kCutMark[i];
    }
    line_->Text[line_->Length++] = '\r';
    line_->Text[line_->Length++] = '\n';
  }

 private:
  DebugLine* line_;
  bool cut_ = false;
};

const char* LevelName(DebugLevel Level) {
  switch (Level) {
    case DebugLevel::Error:
      return "error";
    case DebugLevel::Warning:
      return "warning";
    case DebugLevel::Info:
      break;
  }
  return "info";
}

struct Conversion {
  bool ZeroPad = false;
  UINTN Width = 0;
  UINT8 Longs = 0;  // the number of l length modifiers
};

// Value in Base (10 or 16), padded to the conversion's width; Negative puts
// a minus sign before the digits and any zeros.
void PutNumber(LineWriter& Out, const Conversion& Spec, UINT64 Value, bool Negative, UINT8 Base, bool UpperCase) {
  const char* const Digits = UpperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  char Reversed[kMaxDigits];
  UINTN Count = 0;
  do {
    Reversed[Count++] = Digits[Value % Base];
    Value /= Base;
  } while (Value != 0);

  UINTN Length = Count + (Negative ? 1 : 0);
  if (!Spec.ZeroPad) {
    for (; Length < Spec.Width; ++Length) Out.Put(' ');
  }
  if (Negative) Out.Put('-');
  if (Spec.ZeroPad) {
    for (; Length < Spec.Width; ++Length) Out.Put('0');
  }
  while (Count != 0) Out.Put(Reversed[--Count]);
}

UINT64 UnsignedArgument(const Conversion& Spec, va_list& Arguments) {
  if (Spec.Longs >= 2) return va_arg(Arguments, unsigned long long);
  if (Spec.Longs == 1) return va_arg(Arguments, unsigned long);
  return va_arg(Arguments, unsigned int);
}

long long SignedArgument(const Conversion& Spec, va_list& Arguments) {
  if (Spec.Longs >= 2) return va_arg(Arguments, long long);
  if (Spec.Longs == 1) return va_arg(Arguments, long);
  return va_arg(Arguments, int);
}

// Reads one conversion after its '%' and writes it; returns the first
// character after it.
const char* PutConversion(LineWriter& Out, const char* Format, va_list& Arguments) {
  Conversion Spec;
  if (*Format == '0') {
    Spec.ZeroPad = true;
    ++Format;
  }
  for (; *Format >= '0' && *Format <= '9'; ++Format) {
    // A width wider than the line cannot show; keep it from overflowing.
    if (Spec.Width < kDebugLineCapacity) Spec.Width = Spec.Width * 10 + static_cast<UINTN>(*Format - '0');
  }
  for (; *Format == 'l' && Spec.Longs < 2; ++Format) ++Spec.Longs;

  switch (*Format) {
    case 's': {
      const char* Text = va_arg(Arguments, const char*);
      if (Text == nullptr) Text = "(null)";
      // Right-aligned in the width; only as much of the text is looked at as
      // the width needs.
      UINTN Length = 0;
      while (Length < Spec.Width && Text[Length] != '\0') ++Length;
      for (; Length < Spec.Width; ++Length) Out.Put(' ');
      for (; *Text != '\0' && !Out.Full(); ++Text) Out.PutPrintable(*Text);
      if (*Text != '\0') Out.MarkCut();
      break;
    }
    case 'c':
      Out.PutPrintable(static_cast<char>(va_arg(Arguments, int)));
      break;
    case 'd': {
      const long long Value = SignedArgument(Spec, Arguments);
      const UINT64 Magnitude = Value < 0 ? 0 - static_cast<UINT64>(Value) : static_cast<UINT64>(Value);
      PutNumber(Out, Spec, Magnitude, Value < 0, 10, false);
      break;
    }
    case 'u':
      PutNumber(Out, Spec, UnsignedArgument(Spec, Arguments), false, 10, false);
      break;
    case 'x':
    case 'X':
      PutNumber(Out, Spec, UnsignedArgument(Spec, Arguments), false, 16, *Format == 'X');
      break;
    case '%':
      Out.Put('%');
      break;
    case '\0':
      // A lone '%' at the end of the format.
      Out.Put('%');
      return Format;
    default:
      // Outside the subset: shown as written, consuming no argument.
      Out.Put('%');
      Out.PutPrintable(*Format);
      break;
  }
  return Format + 1;
}

}  // namespace

void FormatDebugLine(DebugLevel Level, const char* Area, const char* Format, va_list Arguments, DebugLine* Line) {
  LineWriter Out(Line);
  Out.PutText(kDriverName);
  Out.Put(' ');
  Out.PutText(LevelName(Level));
  Out.Put(' ');
  Out.PutText(Area);
  Out.PutText(": ");

  va_list Remaining;
  va_copy(Remaining, Arguments);
  while (*Format != '\0' && !Out.Full()) {
    if (*Format == '%') {
      Format = PutConversion(Out, Format + 1, Remaining);
    } else {
      Out.PutPrintable(*Format++);
    }
  }
  if (*Format != '\0') Out.MarkCut();
  va_end(Remaining);
  Out.Finish();
}
