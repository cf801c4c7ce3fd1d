// The UEFI variable store, with the size and attribute rules of GetVariable
// and SetVariable. It outlives a boot: the next boot of a notebook starts
// from what the previous one left.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "uefi/runtime_services.h"

namespace sim {

struct StoredVariable {
  uint32_t Attributes = 0;
  std::vector<uint8_t> Data;
};

class VariableStore {
 public:
  using Key = std::pair<std::u16string, std::string>;  // name, GUID text

  EFI_STATUS Get(const CHAR16* Name, const EFI_GUID* Guid, UINT32* Attributes, UINTN* DataSize, VOID* Data) const;
  EFI_STATUS Set(const CHAR16* Name, const EFI_GUID* Guid, UINT32 Attributes, UINTN DataSize, const VOID* Data);

  void Put(const std::u16string& Name, const EFI_GUID& Guid, uint32_t Attributes, std::vector<uint8_t> Data);
  const StoredVariable* Find(const std::u16string& Name, const EFI_GUID& Guid) const;
  const std::map<Key, StoredVariable>& All() const { return variables_; }

  // Writes and deletions that reached non-volatile storage.
  uint64_t NonVolatileWrites() const { return nv_writes_; }

 private:
  std::map<Key, StoredVariable> variables_;
  uint64_t nv_writes_ = 0;
};

}  // namespace sim
