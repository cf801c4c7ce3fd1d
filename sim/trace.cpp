#include "sim/trace.h"

#include <cstdio>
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
  for (const std::string_view Part : {First, Second, Third}) {
    if (Part.size() > sizeof(text_) - size_) std::abort();  // no simulated call has a name this long
    std::memcpy(text_ + size_, Part.data(), Part.size());
    size_ += Part.size();
  }
}

std::string Hex(uint64_t Value) {
  char Buffer[24];
  std::snprintf(Buffer, sizeof(Buffer), "%llXh", static_cast<unsigned long long>(Value));
  return Buffer;
}

}  // namespace sim
