// Each member records itself as "PcdProtocol.<Member>(space, token...)" and
// consults fault injection under "PcdProtocol.<Member>".
#include "sim/pcd_protocol.h"

#include <string>
#include <utility>

#include "sim/notebook.h"
#include "sim/uefi_text.h"

namespace sim {

// The GUID's text serves as the map key, so the map needs no ordering for EFI_GUID. Declare and
// Find both build their keys here and therefore agree.
std::pair<std::string, uint64_t> PcdTokenSpaces::Key(const EFI_GUID& Space, uint64_t Token) {
  return {GuidText(Space), Token};
}

// Returns nullptr for an undeclared entry without reporting it; Lookup adds the report. The
// pointer leads into a std::map, so it stays valid when other entries are declared.
PcdTokenSpaces::Entry* PcdTokenSpaces::Find(const EFI_GUID& Space, uint64_t Token) {
  auto It = entries_.find(Key(Space, Token));
  return It == entries_.end() ? nullptr : &It->second;
}

namespace {

std::string EntryArgs(const EFI_GUID* Space, UINTN Token) {
  return (Space == nullptr ? std::string("NULL") : GuidName(*Space)) + ", " + Hex(Token);
}

// The entry, or nullptr after reporting that the database has none.
PcdTokenSpaces::Entry* Lookup(Notebook& N, const EFI_GUID* Space, UINTN Token) {
  // A null Space counts as a missing entry and is not dereferenced.
  PcdTokenSpaces::Entry* Entry = Space == nullptr ? nullptr : N.GetPcdTokenSpaces().Find(*Space, Token);
  if (Entry == nullptr) N.GetViolations().Report("PCD entry " + EntryArgs(Space, Token) + " not in the database");
  return Entry;
}

UINT64 EFIAPI Get64(const EFI_GUID* Space, UINTN Token) {
  Notebook& N = CurrentNotebook();
  const size_t At = N.GetTrace().BeginCallWith("PcdProtocol.Get64", [&] { return EntryArgs(Space, Token); });
  // The result when the entry is missing: the caller gets 0 and the violation tells it apart from
  // a stored 0.
  UINT64 Value = 0;
  // An injected value is returned without Lookup, so an undeclared entry is not reported on this
  // path.
  if (auto Injected = N.GetFaults().Hit("PcdProtocol.Get64")) {
    Value = *Injected;
  } else if (PcdTokenSpaces::Entry* Entry = Lookup(N, Space, Token)) {
    Value = Entry->Value;
  }
  N.GetTrace().CompleteWith(At, [&] { return Hex(Value); });
  return Value;
}

EFI_STATUS EFIAPI Set64(const EFI_GUID* Space, UINTN Token, UINT64 Value) {
  Notebook& N = CurrentNotebook();
  const size_t At =
      N.GetTrace().BeginCallWith("PcdProtocol.Set64", [&] { return EntryArgs(Space, Token) + ", " + Hex(Value); });
  // Stands when Lookup finds no entry.
  EFI_STATUS Status = EFI_NOT_FOUND;
  if (auto Injected = N.GetFaults().Hit("PcdProtocol.Set64")) {
    Status = EFI_STATUS{*Injected};
    // What the entry keeps then is the firmware's doing.
    if (PcdTokenSpaces::Entry* Entry = Space == nullptr ? nullptr : N.GetPcdTokenSpaces().Find(*Space, Token)) {
      // The stored value stays untouched and only this mark is set. A later successful Set64
      // carries the mark over, so it survives that write.
      Entry->WriteRefused = true;
    }
  } else if (PcdTokenSpaces::Entry* Entry = Lookup(N, Space, Token)) {
    *Entry = {Value, true, Entry->WriteRefused};
    Status = EFI_SUCCESS;
  }
  N.GetTrace().CompleteWith(At, [&] { return StatusName(Status); });
  return Status;
}

// One instantiation per slot, because the function takes no arguments from which it could tell
// which member was called.
template <int Index>
EFI_STATUS EFIAPI UnexpectedMember() {
  CurrentNotebook().GetViolations().Report("unexpected call of PcdProtocol member " + std::to_string(Index));
  return EFI_UNSUPPORTED;
}

template <int... Indices>
void FillUnexpected(void** Slots, std::integer_sequence<int, Indices...>) {
  ((Slots[Indices] = reinterpret_cast<void*>(&UnexpectedMember<Indices>)), ...);
}

}  // namespace

void FillPcdProtocol(EFI_PCD_PROTOCOL* P) {
  // Fills the whole table first, one slot per 8-byte pointer, and then puts the two served members
  // over it. In the reverse order the fill would overwrite Get64 and Set64.
  FillUnexpected(reinterpret_cast<void**>(P), std::make_integer_sequence<int, sizeof(EFI_PCD_PROTOCOL) / 8>());
  P->Get64 = Get64;
  P->Set64 = Set64;
}

}  // namespace sim
