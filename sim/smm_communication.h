// EFI_SMM_COMMUNICATION_PROTOCOL of the simulated notebook and the SMM side
// behind it: each message is recorded byte for byte, as sent and as
// answered, and delivered to the handler its header GUID names. The only
// handler is the lock-box keeper, present or not by board.
//
// Trace: "SmmCommunication.Communicate(<header GUID>, <size>) -> status",
// followed by the keeper's own entry. "SmmCommunication.Communicate" under
// fault injection returns the injected status without delivering.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/smm_lock_box_keeper.h"
#include "uefi/smm_communication.h"

namespace sim {

struct SmmMessage {
  std::vector<uint8_t> Sent;      // the buffer as Communicate received it
  std::vector<uint8_t> Answered;  // the buffer as Communicate left it
  uint64_t CommSize = 0;          // the size the caller passed
  bool Delivered = false;         // a handler saw it
};

class SmmCommunication {
 public:
  // Larger buffers are not recorded beyond this; no message of this
  // driver comes near it.
  static constexpr uint64_t kMaxRecordedSize = 4096;

  SmmCommunication(Trace& T, Violations& V, Faults& F, const Memory& M) : keeper_(T, V, F, M) {}

  // Called by the protocol member; returns Communicate's status.
  EFI_STATUS Communicate(EFI_SMM_COMMUNICATION_PROTOCOL* This, void* Buffer, UINTN* Size);

  void SetKeeperPresent(bool Present) { keeper_present_ = Present; }
  LockBoxKeeper& Keeper() { return keeper_; }
  // Every message, as sent and as answered, while the notebook keeps its
  // trace (none in a fuzzed boot).
  const std::vector<SmmMessage>& Messages() const { return messages_; }
  EFI_SMM_COMMUNICATION_PROTOCOL* Protocol() { return &protocol_; }

 private:
  EFI_SMM_COMMUNICATION_PROTOCOL protocol_{Serve};
  LockBoxKeeper keeper_;
  bool keeper_present_ = true;
  std::vector<SmmMessage> messages_;

  static EFI_STATUS EFIAPI Serve(EFI_SMM_COMMUNICATION_PROTOCOL* This, VOID* Buffer, UINTN* Size);
};

}  // namespace sim
