#include "sim/variable_store.h"

#include <cstring>

#include "sim/uefi_text.h"

namespace sim {
namespace {

constexpr uint32_t kAccessBits = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

bool ValidName(const CHAR16* Name) { return Name != nullptr && Name[0] != 0; }

}  // namespace

const StoredVariable* VariableStore::Find(const std::u16string& Name, const EFI_GUID& Guid) const {
  auto It = variables_.find({Name, GuidText(Guid)});
  return It == variables_.end() ? nullptr : &It->second;
}

void VariableStore::Put(const std::u16string& Name, const EFI_GUID& Guid, uint32_t Attributes,
                        std::vector<uint8_t> Data) {
  variables_[{Name, GuidText(Guid)}] = {Attributes, std::move(Data)};
}

void VariableStore::WriteProtect(const std::u16string& Name, const EFI_GUID& Guid) {
  write_protected_.insert({Name, GuidText(Guid)});
}

EFI_STATUS VariableStore::Get(const CHAR16* Name, const EFI_GUID* Guid, UINT32* Attributes, UINTN* DataSize,
                              VOID* Data) const {
  if (!ValidName(Name) || Guid == nullptr || DataSize == nullptr) return EFI_INVALID_PARAMETER;
  const StoredVariable* V = Find(Name, *Guid);
  if (V == nullptr) return EFI_NOT_FOUND;
  if (*DataSize < V->Data.size()) {
    *DataSize = V->Data.size();
    if (Attributes != nullptr) *Attributes = V->Attributes;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Data == nullptr) return EFI_INVALID_PARAMETER;
  if (!V->Data.empty()) std::memcpy(Data, V->Data.data(), V->Data.size());
  *DataSize = V->Data.size();
  if (Attributes != nullptr) *Attributes = V->Attributes;
  return EFI_SUCCESS;
}

EFI_STATUS VariableStore::Set(const CHAR16* Name, const EFI_GUID* Guid, UINT32 Attributes, UINTN DataSize,
                              const VOID* Data) {
  if (!ValidName(Name) || Guid == nullptr) return EFI_INVALID_PARAMETER;
  if ((Attributes & ~kAccessBits) != 0) return EFI_UNSUPPORTED;
  const Key K{Name, GuidText(*Guid)};
  if (write_protected_.count(K) != 0) return EFI_WRITE_PROTECTED;
  auto It = variables_.find(K);
  // A size of 0 or no access attributes deletes the variable.
  if (DataSize == 0 || (Attributes & kAccessBits) == 0) {
    if (It == variables_.end()) return EFI_NOT_FOUND;
    if ((It->second.Attributes & EFI_VARIABLE_NON_VOLATILE) != 0) ++nv_writes_;
    writes_.push_back({K, It->second, std::nullopt});
    variables_.erase(It);
    return EFI_SUCCESS;
  }
  if ((Attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0 && (Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (Data == nullptr) return EFI_INVALID_PARAMETER;
  if (It != variables_.end() && It->second.Attributes != Attributes) return EFI_INVALID_PARAMETER;
  const auto* Bytes = static_cast<const uint8_t*>(Data);
  std::optional<StoredVariable> Before;
  if (It != variables_.end()) Before = It->second;
  variables_[K] = {Attributes, std::vector<uint8_t>(Bytes, Bytes + DataSize)};
  writes_.push_back({K, std::move(Before), variables_[K]});
  if ((Attributes & EFI_VARIABLE_NON_VOLATILE) != 0) ++nv_writes_;
  return EFI_SUCCESS;
}

}  // namespace sim
