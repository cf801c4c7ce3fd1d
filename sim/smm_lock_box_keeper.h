// The platform's SMM lock-box keeper: the SMM handler that SMM communication
// delivers messages addressed to LockBoxHandlerGuid to. It parses each
// message by its byte offsets as the keeper does, keeps the lock boxes (GUID,
// bytes, attributes, the address saved from) and answers with a status in
// the message. A message that breaks the wire format is a violation.
//
// Fault injection: "LockBoxKeeper.Save", ".Update", ".Restore" and
// ".SetAttributes" make the keeper answer with the injected status and do
// nothing else. ReportLengthAtNextRestore makes it answer one restore with
// a length of the test's choosing.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/faults.h"
#include "sim/memory.h"
#include "sim/trace.h"
#include "uefi/base.h"
#include "uefi/status.h"

namespace sim {

struct LockBox {
  EFI_GUID Guid{};
  std::vector<uint8_t> Data;
  uint64_t Attributes = 0;
  uint64_t SavedFrom = 0;
};

class LockBoxKeeper {
 public:
  // The largest lock box the keeper holds.
  static constexpr uint64_t kMaxLockBoxSize = 16u << 20;

  LockBoxKeeper(Trace& T, Violations& V, Faults& F, const Memory& M)
      : trace_(T), violations_(V), faults_(F), memory_(M) {}

  // Handles the message of Size bytes at Message (the communicate header
  // first) and writes its answer into it.
  void Handle(uint8_t* Message, uint64_t Size);

  // The firmware restores lock boxes on S3 resume: each box with attribute
  // bit 0 is copied back to the address it was saved from.
  void RestoreInPlaceOnResume();

  // The next restore of the lock box Guid does its work as always but
  // reports Length in place of the saved length: the length is the keeper's
  // answer, which the caller has to take as outside input. The trace shows
  // the restore that reported it.
  void ReportLengthAtNextRestore(const EFI_GUID& Guid, uint64_t Length) { reported_length_ = {Guid, Length}; }

  // In the order they were first saved.
  const std::vector<LockBox>& Boxes() const { return boxes_; }
  const LockBox* Find(const EFI_GUID& Guid) const;

 private:
  LockBox* FindBox(const EFI_GUID& Guid);
  // Memory the caller may hand the keeper: allocated pool or pages, or the
  // calling thread's stack (messages and small buffers live there).
  bool CallerMemory(uint64_t Address, uint64_t Length) const;
  EFI_STATUS Save(const EFI_GUID& Guid, uint64_t Buffer, uint64_t Length);
  EFI_STATUS Update(const EFI_GUID& Guid, uint64_t Offset, uint64_t Buffer, uint64_t Length);
  EFI_STATUS Restore(const EFI_GUID& Guid, uint64_t Buffer, uint64_t* Length);
  EFI_STATUS SetAttributes(const EFI_GUID& Guid, uint64_t Attributes);

  Trace& trace_;
  Violations& violations_;
  Faults& faults_;
  const Memory& memory_;
  std::vector<LockBox> boxes_;
  struct ReportedLength {
    EFI_GUID Guid;
    uint64_t Length;
  };
  std::optional<ReportedLength> reported_length_;
};

}  // namespace sim
