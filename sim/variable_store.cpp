#include "sim/variable_store.h"

#include <cstring>

#include "sim/uefi_text.h"

namespace sim {
namespace {

constexpr uint32_t kAccessBits = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// This store keeps no hardware error records and no authenticated
// variables, and does not append: these are all the bits it stores.
constexpr uint32_t kStoredBits = EFI_VARIABLE_NON_VOLATILE | kAccessBits;

bool ValidName(const CHAR16* Name) { return Name != nullptr && Name[0] != 0; }

std::string Quoted(const std::u16string& Name) { return "\"" + Utf16ToUtf8(Name.c_str()) + "\""; }

}  // namespace

const StoredVariable* VariableStore::Find(std::u16string_view Name, const EFI_GUID& Guid) const {
  const GuidTextChars GuidChars = GuidTextOnStack(Guid);
  auto It = variables_.find(KeyView(Name, GuidChars.View()));
  return It == variables_.end() ? nullptr : &It->second;
}

void VariableStore::Put(const std::u16string& Name, const EFI_GUID& Guid, uint32_t Attributes,
                        std::vector<uint8_t> Data) {
  if ((Attributes & ~kStoredBits) != 0 || (Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0 || Data.empty()) {
    violations_.Report("board: variable " + Quoted(Name) + " with attributes " + Hex(Attributes) + " and " +
                       std::to_string(Data.size()) + " bytes, which SetVariable stores for no variable");
  }
  variables_[{Name, GuidText(Guid)}] = {Attributes, std::move(Data)};
}

void VariableStore::WriteProtect(const std::u16string& Name, const EFI_GUID& Guid) {
  write_protected_.insert({Name, GuidText(Guid)});
}

VariableStore::Variables VariableStore::NonVolatile() const {
  Variables Kept;
  for (const auto& [Variable, Stored] : variables_) {
    if (Stored.NonVolatile()) Kept.emplace(Variable, Stored);
  }
  return Kept;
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

EFI_STATUS VariableStore::Misuse(const std::u16string& Name, const std::string& What) {
  violations_.Report("SetVariable of " + Quoted(Name) + " " + What);
  return EFI_INVALID_PARAMETER;
}

// The attribute rules of SetVariable, which come before write protection,
// deletion and storing: a call they refuse changes nothing.
EFI_STATUS VariableStore::CheckAttributes(const Key& Variable, UINT32 Attributes, UINTN DataSize) {
  // SetVariable: runtime access implies boot services access; attributes with
  // EFI_VARIABLE_RUNTIME_ACCESS but not EFI_VARIABLE_BOOTSERVICE_ACCESS are an
  // invalid combination, EFI_INVALID_PARAMETER, whatever the size.
  if ((Attributes & kAccessBits) == EFI_VARIABLE_RUNTIME_ACCESS) {
    return Misuse(Variable.first, "with runtime access but no boot services access");
  }
  // SetVariable: EFI_UNSUPPORTED for a kind of variable the platform does not
  // support.
  if ((Attributes & ~kStoredBits) != 0) return EFI_UNSUPPORTED;
  // SetVariable: a preexisting variable rewritten with attributes other than
  // its own is not modified, EFI_INVALID_PARAMETER; a size of 0 is such a
  // rewrite too. The one exception is a rewrite with no access attributes,
  // which deletes it. (The append-write and time-based authenticated bits,
  // which the comparison leaves out, were refused above.)
  auto It = variables_.find(Variable);
  if (It != variables_.end() && (Attributes & kAccessBits) != 0 && Attributes != It->second.Attributes) {
    return EFI_INVALID_PARAMETER;
  }
  // SetVariable: data for non-volatile storage that neither boot services
  // nor runtime may read is an invalid combination of attributes,
  // EFI_INVALID_PARAMETER; of size 0 it is a deletion with no access
  // attributes, below.
  if ((Attributes & kAccessBits) == 0 && (Attributes & EFI_VARIABLE_NON_VOLATILE) != 0 && DataSize != 0) {
    return Misuse(Variable.first, "non-volatile with data but no access attributes");
  }
  return EFI_SUCCESS;
}

EFI_STATUS VariableStore::Set(const CHAR16* Name, const EFI_GUID* Guid, UINT32 Attributes, UINTN DataSize,
                              const VOID* Data) {
  // SetVariable: an empty name, EFI_INVALID_PARAMETER.
  if (!ValidName(Name) || Guid == nullptr) {
    violations_.Report("SetVariable without a name or vendor GUID");
    return EFI_INVALID_PARAMETER;
  }
  const Key K{Name, GuidText(*Guid)};
  if (const EFI_STATUS Status = CheckAttributes(K, Attributes, DataSize); Status.IsError()) return Status;
  if (write_protected_.count(K) != 0) return EFI_WRITE_PROTECTED;
  auto It = variables_.find(K);
  // SetVariable: a size of 0, or no access attributes, deletes the variable.
  if (DataSize == 0 || (Attributes & kAccessBits) == 0) {
    if (It == variables_.end()) return EFI_NOT_FOUND;
    if ((It->second.Attributes & EFI_VARIABLE_NON_VOLATILE) != 0) ++nv_writes_;
    writes_.push_back({K, It->second, std::nullopt});
    variables_.erase(It);
    return EFI_SUCCESS;
  }
  if (Data == nullptr) return Misuse(K.first, "of " + Hex(DataSize) + " bytes without data");
  const auto* Bytes = static_cast<const uint8_t*>(Data);
  std::optional<StoredVariable> Before;
  if (It != variables_.end()) Before = It->second;
  variables_[K] = {Attributes, std::vector<uint8_t>(Bytes, Bytes + DataSize)};
  writes_.push_back({K, std::move(Before), variables_[K]});
  if ((Attributes & EFI_VARIABLE_NON_VOLATILE) != 0) ++nv_writes_;
  return EFI_SUCCESS;
}

}  // namespace sim
