#include "sim/number_text.h"

namespace sim {

std::optional<uint64_t> ParseNumberText(const std::string& Text) {
  if (Text.empty()) return std::nullopt;
  const bool Hexadecimal = Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X');
  const size_t Start = Hexadecimal ? 2 : 0;
  uint64_t Value = 0;
  for (size_t i = Start; i < Text.size(); ++i) {
    const char c = Text[i];
    unsigned Digit;
    if (c >= '0' && c <= '9') {
      Digit = c - '0';
    } else if (Hexadecimal && c >= 'a' && c <= 'f') {
      Digit = c - 'a' + 10;
    } else if (Hexadecimal && c >= 'A' && c <= 'F') {
      Digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    const uint64_t Base = Hexadecimal ? 16 : 10;
    if (Value > (UINT64_MAX - Digit) / Base) return std::nullopt;
    Value = Value * Base + Digit;
  }
  return Value;
}

}  // namespace sim
