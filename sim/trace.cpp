#include "sim/trace.h"

#include <cstdio>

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

std::string Hex(uint64_t Value) {
  char Buffer[24];
  std::snprintf(Buffer, sizeof(Buffer), "%llXh", static_cast<unsigned long long>(Value));
  return Buffer;
}

}  // namespace sim
