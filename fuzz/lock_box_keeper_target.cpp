// Whatever the lock-box keeper answers: its own answer, one with another
// status, one with any bytes of the message overwritten, or Communicate
// failing with any status before the keeper sees the message, for each
// message of the boot (the lock; inside SMRAM also the SMM lock, the end of
// boot, an S3 resume and the entry after it, which goes back to the
// end-of-boot script) and of the client's restore and update calls made
// after it. The answers change nothing but the results: the boot goes on,
// and the table is locked, closed and well formed.
#include <algorithm>
#include <cstring>

#include "core/boot_pool.h"
#include "fuzz/fuzz_boot.h"
#include "fuzz/fuzz_target.h"
#include "s3/boot_script_format.h"
#include "s3/boot_script_table.h"
#include "s3/lock_box_client.h"
#include "s3/s3_state.h"
#include "sim/boot_script_decoder.h"
#include "sim/whole_boot.h"

namespace fuzz {
namespace {

constexpr size_t kMaxAnswers = 12;
constexpr size_t kMaxPatch = 96;
constexpr uint64_t kMaxRestoreRoom = 0x5000;

enum AnswerKind : uint8_t { kKeepersOwn, kOtherStatus, kPatched, kCommunicateFails, kAnswerKinds };

struct Answer {
  uint8_t Kind = kKeepersOwn;
  uint64_t Status = 0;
  uint8_t Offset = 0;  // of the patch in the message
  Bytes Patch;
};

struct LockBoxKeeperInput {
  bool LockedAtStart = false;
  bool InSmram = false;
  uint8_t AnswerCount = 0;
  Answer Answers[kMaxAnswers];  // for the messages in order; the keeper's own for the rest
  uint8_t Box = 0;              // restored and updated after the boot: table, base, or one never saved
  uint16_t RestoreRoom = 0;     // of the buffer the restore may fill
  uint16_t UpdateOffset = 0;
  uint16_t UpdateLength = 0;
};

template <typename Stream>
void Layout(Stream& S, LockBoxKeeperInput& In) {
  S.Field(In.LockedAtStart);
  S.Field(In.InSmram);
  S.Field(In.AnswerCount, kMaxAnswers + 1);
  for (Answer& A : In.Answers) {
    S.Field(A.Kind, kAnswerKinds);
    S.Field(A.Status);
    S.Field(A.Offset);
    S.Field(A.Patch, kMaxPatch);
  }
  S.Field(In.Box, 3);
  S.Field(In.RestoreRoom);
  S.Field(In.UpdateOffset);
  S.Field(In.UpdateLength);
}

// The answers of the input being run, and how many messages were sent.
const LockBoxKeeperInput* gInput = nullptr;
size_t gMessages = 0;

EFI_STATUS EFIAPI AnswerAsTheInputSays(EFI_SMM_COMMUNICATION_PROTOCOL* This, VOID* Buffer, UINTN* Size) {
  sim::SmmCommunication& Smm = sim::CurrentNotebook().GetSmmCommunication();
  const size_t Message = gMessages++;
  if (Message >= gInput->AnswerCount) return Smm.Communicate(This, Buffer, Size);
  const Answer& A = gInput->Answers[Message];
  switch (A.Kind) {
    case kCommunicateFails:
      return EFI_STATUS{A.Status | EFI_STATUS::kErrorBit};
    case kOtherStatus: {
      const EFI_STATUS Status = Smm.Communicate(This, Buffer, Size);
      std::memcpy(static_cast<uint8_t*>(Buffer) + offsetof(LOCK_BOX_MESSAGE_HEADER, Status), &A.Status,
                  sizeof(A.Status));
      return Status;
    }
    case kPatched: {
      const EFI_STATUS Status = Smm.Communicate(This, Buffer, Size);
      if (A.Offset < *Size && !A.Patch.empty()) {
        const size_t Length = std::min<size_t>(A.Patch.size(), *Size - A.Offset);
        std::memcpy(static_cast<uint8_t*>(Buffer) + A.Offset, A.Patch.data(), Length);
      }
      return Status;
    }
    default:
      return Smm.Communicate(This, Buffer, Size);
  }
}

void Run(const uint8_t* Data, size_t Size) {
  const LockBoxKeeperInput In = ReadInput<LockBoxKeeperInput>(Data, Size);
  gInput = &In;
  gMessages = 0;
  // The smram board is the default one with the table code loaded inside SMRAM.
  sim::Board& B = InputBoard(In.InSmram ? "smram" : "default");
  B.DxeSmmReadyToLock =
      In.LockedAtStart ? sim::Board::ReadyToLock::AtStart : sim::Board::ReadyToLock::BeforeReadyToBoot;
  sim::Notebook N(&B);
  N.GetMachine().SetClockLimit(kClockLimitPs);
  N.GetSmmCommunication().Protocol()->Communicate = AnswerAsTheInputSays;

  const sim::WholeBoot Boot = sim::PlayWholeBoot(N);
  Require(Boot.Outcome.EntryReturned && Boot.Outcome.EntryStatus == EFI_SUCCESS, "the answers failed the boot");
  if (In.InSmram) {
    const uint16_t Command = 0x0006;
    IgnoreStatus(AppendMemoryWrite(EfiBootScriptWidthUint16, 0xE0010004, &Command));
  }
  // The control block the table operations act on now; locked before any
  // entry, it has no table to close.
  const BOOT_SCRIPT_CONTROL& Control = *gS3.CurrentControl;
  Require(Control.Locked != 0, "the answers kept the table from locking");
  if (Control.ScriptBase != 0) {
    const sim::DecodedBootScript Script =
        sim::DecodeBootScript(reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(Control.ScriptBase)),
                              uint64_t{Control.ScriptPages} * EFI_PAGE_SIZE, Control.ScriptLength);
    if (!Script.Error.empty() || !Script.Terminated) {
      Fail("the answers left the table open or malformed: " + Script.Error);
    }
  }

  const EFI_GUID* Boxes[] = {&kScriptTableLockBoxGuid, &kScriptBaseLockBoxGuid, &kControlLockBoxGuid};
  const EFI_GUID& Box = *Boxes[In.Box];
  const uint64_t Room = In.RestoreRoom % kMaxRestoreRoom;
  auto* Buffer = static_cast<uint8_t*>(AllocateBootPool(Room == 0 ? 1 : Room));
  Require(Buffer != nullptr, "no pool for the restore");
  uint64_t Length = Room;
  IgnoreStatus(LockBoxRestore(&Box, reinterpret_cast<uintptr_t>(Buffer), &Length));
  const uint64_t UpdateLength = std::min<uint64_t>(In.UpdateLength, Room == 0 ? 1 : Room);
  IgnoreStatus(LockBoxUpdate(In.UpdateOffset, reinterpret_cast<uintptr_t>(Buffer), UpdateLength));
  FreeBootPool(Buffer);
  RequireSoundBoot(N);
  gInput = nullptr;
}

// The keeper's own answers, at each test board's lock timing.
std::vector<Bytes> Seeds() {
  std::vector<LockBoxKeeperInput> Inputs;
  for (const sim::Board& B : TestBoards()) {
    LockBoxKeeperInput In;
    In.LockedAtStart = B.DxeSmmReadyToLock == sim::Board::ReadyToLock::AtStart;
    In.InSmram = B.InSmram;
    In.RestoreRoom = 0x4000;
    In.UpdateLength = 16;
    Inputs.push_back(In);
  }
  return WriteSeeds(Inputs);
}

}  // namespace

const FuzzTarget kLockBoxKeeperTarget = {"lock_box_keeper", Run, Seeds};

}  // namespace fuzz
