#include "sim/trace.h"

#include <cstdlib>
#include <cstring>

namespace sim {

std::vector<std::string> FilterEntries(const std::vector<std::string>& Entries,
                                       const std::vector<std::string>& Prefixes) {
  std::vector<std::string> Out;
  for (const auto& Entry : Entries) {
    for (const auto& Prefix : Prefixes) {
      if (Entry.compare(0, Prefix.size(), Prefix) == 0) {
        Out.push_back(Entry);
        break;
      }
    }
  }
  return Out;
}

CallName::CallName(std::string_view First, std::string_view Second, std::string_view Third) {
  Append(First).Append(Second).Append(Third);
}

CallName& CallName::Append(std::string_view Part) {
  if (Part.empty()) return *this;  // a default view has no data to copy from
  if (Part.size() > sizeof(text_) - size_) std::abort();  // no simulated call has a name this long
  std::memcpy(text_ + size_, Part.data(), Part.size());
  size_ += Part.size();
  return *this;
}

// Digits are put together backwards in a buffer of their own, then appended.
CallName& CallName::AppendHex(uint64_t Value) {
  char Digits[17];
  size_t At = sizeof(Digits);
  do {
    Digits[--At] = "0123456789ABCDEF"[Value & 0xF];
    Value >>= 4;
  } while (Value != 0);
  return Append({Digits + At, sizeof(Digits) - At}).Append("h");
}

CallName& CallName::AppendDecimal(uint64_t Value) {
  char Digits[20];
  size_t At = sizeof(Digits);
  do {
    Digits[--At] = static_cast<char>('0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  return Append({Digits + At, sizeof(Digits) - At});
}

std::string Hex(uint64_t Value) { return CallName({}).AppendHex(Value).Text(); }

}  // namespace sim
