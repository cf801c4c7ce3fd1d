// The UEFI variable store, with the size and attribute rules of GetVariable
// and SetVariable. Its non-volatile part outlives a boot: the next boot of a
// notebook starts from what the previous one left there.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sim/trace.h"
#include "uefi/runtime_services.h"

namespace sim {

struct StoredVariable {
  uint32_t Attributes = 0;
  std::vector<uint8_t> Data;
  // What a reset leaves for the next boot.
  bool NonVolatile() const { return (Attributes & EFI_VARIABLE_NON_VOLATILE) != 0; }
};

class VariableStore {
 public:
  using Key = std::pair<std::u16string, std::string>;  // name, GUID text
  // Keys in their order, found by a name and GUID text only viewed: the
  // driver's GetVariable calls look a variable up without making strings.
  using KeyView = std::pair<std::u16string_view, std::string_view>;
  struct KeyOrder {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& Left, const B& Right) const {
      const int Names = std::u16string_view(Left.first).compare(Right.first);
      return Names != 0 ? Names < 0 : std::string_view(Left.second) < std::string_view(Right.second);
    }
  };
  using Variables = std::map<Key, StoredVariable, KeyOrder>;

  // A SetVariable the store took: what the variable held before and after
  // (none: it did not exist, or was deleted).
  struct Write {
    Key Variable;
    std::optional<StoredVariable> Before;
    std::optional<StoredVariable> After;
  };

  // A call no correct caller makes is refused as firmware refuses it and
  // reported to Out as well.
  explicit VariableStore(Violations& Out) : violations_(Out) {}

  EFI_STATUS Get(const CHAR16* Name, const EFI_GUID* Guid, UINT32* Attributes, UINTN* DataSize, VOID* Data) const;
  EFI_STATUS Set(const CHAR16* Name, const EFI_GUID* Guid, UINT32 Attributes, UINTN DataSize, const VOID* Data);

  // A variable as the platform left it before the boot; attributes no
  // SetVariable of this store would have stored are reported.
  void Put(const std::u16string& Name, const EFI_GUID& Guid, uint32_t Attributes, std::vector<uint8_t> Data);
  // From now on SetVariable of this variable returns EFI_WRITE_PROTECTED.
  void WriteProtect(const std::u16string& Name, const EFI_GUID& Guid);
  bool IsWriteProtected(const Key& Variable) const { return write_protected_.count(Variable) != 0; }
  const StoredVariable* Find(std::u16string_view Name, const EFI_GUID& Guid) const;
  const Variables& All() const { return variables_; }
  // What a reset leaves for the next boot: the non-volatile variables.
  Variables NonVolatile() const;

  // Writes and deletions that reached non-volatile storage.
  uint64_t NonVolatileWrites() const { return nv_writes_; }
  // Every write and deletion SetVariable made, in order.
  const std::vector<Write>& Writes() const { return writes_; }

 private:
  EFI_STATUS CheckAttributes(const Key& Variable, UINT32 Attributes, UINTN DataSize);
  EFI_STATUS Misuse(const std::u16string& Name, const std::string& What);

  Violations& violations_;
  Variables variables_;
  std::set<Key, KeyOrder> write_protected_;
  uint64_t nv_writes_ = 0;
  std::vector<Write> writes_;
};

}  // namespace sim
