// Decodes the CF8h/CFCh traffic of a trace into the configuration writes it
// made, "1:0.0 04h <- 404h", in order: an independent reading of the port
// protocol, so a test states writes by function and register.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace test {

inline std::vector<std::string> PciConfigWrites(const std::vector<std::string>& Trace) {
  std::vector<std::string> Writes;
  unsigned long ConfigAddress = 0;
  for (const std::string& Entry : Trace) {
    unsigned long Value = 0;
    unsigned Bits = 0, Port = 0;
    if (std::sscanf(Entry.c_str(), "IO.Out32(CF8h, %lXh)", &Value) == 1) {
      ConfigAddress = Value;
      continue;
    }
    if (std::sscanf(Entry.c_str(), "IO.Out%u(%Xh, %lXh)", &Bits, &Port, &Value) != 3 || Port < 0xCFC ||
        Port > 0xCFF || (ConfigAddress & 0x80000000ul) == 0) {
      continue;
    }
    char Text[64];
    std::snprintf(Text, sizeof(Text), "%lu:%lu.%lu %02lXh <- %lXh", (ConfigAddress >> 16) & 0xFF,
                  (ConfigAddress >> 11) & 0x1F, (ConfigAddress >> 8) & 0x7, (ConfigAddress & 0xFC) + (Port - 0xCFC),
                  Value);
    Writes.push_back(Text);
  }
  return Writes;
}

}  // namespace test
