// EFI_PCD_PROTOCOL of the simulated firmware: dynamic PCD entries by token
// space GUID and token number. Only the entries the board declares exist;
// reading or writing any other is a violation, as is a call of any member
// other than Get64 and Set64, the only ones the driver has reason to use.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "uefi/base.h"
#include "uefi/pcd_protocol.h"

namespace sim {

class PcdTokenSpaces {
 public:
  struct Entry {
    uint64_t Value = 0;
    bool Written = false;
    bool WriteRefused = false;  // a Set64 of it failed by fault injection
  };

  void Declare(const EFI_GUID& Space, uint64_t Token, uint64_t Value) { entries_[Key(Space, Token)] = {Value, false}; }
  Entry* Find(const EFI_GUID& Space, uint64_t Token);
  // By token space (its GUID text) and token number.
  const std::map<std::pair<std::string, uint64_t>, Entry>& All() const { return entries_; }

 private:
  static std::pair<std::string, uint64_t> Key(const EFI_GUID& Space, uint64_t Token);
  std::map<std::pair<std::string, uint64_t>, Entry> entries_;
};

void FillPcdProtocol(EFI_PCD_PROTOCOL* Protocol);

}  // namespace sim
