// Sequences of boot-script appends of any width, address, value and count,
// between the phases of SMM as often as the input says, each in the order
// the platform goes through them (a phase comes only once the one before it
// has, and may come again): DXE SMM ready-to-lock, the SMM core's
// ready-to-lock, either end-of-boot notification, an S3 resume; with the
// table code loaded outside SMRAM, as this driver is, or inside it;
// on a control block the driver creates or one another module of the
// platform left: empty, with a table of its own, or with fields that
// disagree with that table's pages. After every step the table the current
// control block describes is well formed, lies in reserved pages allocated
// for it, holds exactly the entries accepted so far (after a resume, the
// end-of-boot script and what came after it) and, locked, is closed, and
// its lock box holds it as it stands; every entry is accepted before the
// lock, none after it outside SMRAM; nothing is written outside the pages of
// another module's table. A control block whose fields disagree with its
// table is only held to the last, or taken for no control block at all,
// and then gets no entry and no byte written into its pages.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_boot.h"
#include "fuzz/fuzz_target.h"
#include "s3/boot_script_format.h"
#include "s3/boot_script_table.h"
#include "s3/s3_state.h"
#include "sim/boot_script_decoder.h"
#include "uefi/smm_end_of_boot.h"
#include "uefi/smm_ready_to_lock.h"

namespace fuzz {
namespace {

constexpr size_t kMaxSteps = 32;
// Appends of one step: enough for a few steps to grow the table several times.
constexpr uint8_t kMaxRepeats = 64;
constexpr uint8_t kMaxTablePages = 8;
constexpr uint64_t kPageSize = 4096;
constexpr uint8_t kGuardFill = 0x5C;

enum ControlBlock : uint8_t {
  kCreatedByTheDriver,
  kEmptyByAnotherModule,
  kTableByAnotherModule,
  kDisagreeingByAnotherModule,
  kControlBlockKinds
};

enum Operation : uint8_t {
  kMemoryWrite,
  kMemoryReadWrite,
  kDxeSmmReadyToLock,
  kSmmReadyToLock,
  kExitBootServices,
  kLegacyBoot,
  kResumeFromS3,
  kOperations
};

struct Step {
  uint8_t Operation = kMemoryWrite;
  uint8_t Repeat = 0;  // the append is made Repeat + 1 times, at consecutive addresses
  uint32_t Width = 0;
  uint64_t Address = 0;
  uint64_t Value = 0;  // the element of a memory write, Data of a read-write
  uint64_t Mask = 0;
};

struct BootScriptInput {
  uint8_t Control = kCreatedByTheDriver;
  uint8_t TablePages = 0;   // of another module's table, less one
  uint16_t FieldPages = 0;  // its ScriptPages, at most the pages it has
  uint32_t ScriptLength = 0;
  uint8_t Locked = 0;
  uint8_t SmmCopy = 0;
  bool LockedAtStart = false;
  bool InSmram = false;
  uint8_t StepCount = 0;
  Step Steps[kMaxSteps];
};

template <typename Stream>
void Layout(Stream& S, BootScriptInput& In) {
  S.Field(In.Control, kControlBlockKinds);
  S.Field(In.TablePages, kMaxTablePages);
  S.Field(In.FieldPages);
  S.Field(In.ScriptLength);
  S.Field(In.Locked);
  S.Field(In.SmmCopy);
  S.Field(In.LockedAtStart);
  S.Field(In.InSmram);
  S.Field(In.StepCount, kMaxSteps + 1);
  for (Step& St : In.Steps) {
    S.Field(St.Operation, kOperations);
    S.Field(St.Repeat, kMaxRepeats);
    S.Field(St.Width);
    S.Field(St.Address);
    S.Field(St.Value);
    S.Field(St.Mask);
  }
}

uint8_t* At(uint64_t Address) { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(Address)); }

// The control block every table operation acts on now: the DXE one, or
// after the SMM core's ready-to-lock its SMRAM copy.
const BOOT_SCRIPT_CONTROL& Current() { return *gS3.CurrentControl; }

sim::DecodedBootScript DecodeCurrent() {
  const BOOT_SCRIPT_CONTROL& C = Current();
  if (C.ScriptBase == 0) return {};
  return sim::DecodeBootScript(At(C.ScriptBase), C.ScriptPages * kPageSize, C.ScriptLength);
}

uint64_t AllocateReservedPages(sim::Notebook& N, uint64_t Pages) {
  EFI_PHYSICAL_ADDRESS Address = 0xFFFFFFFF;
  Require(!N.GetMemory().AllocatePages(AllocateMaxAddress, EfiReservedMemoryType, Pages, &Address).IsError(),
          "no reserved pages for the other module's table");
  return Address;
}

// Another module's table between two guard pages, which must stay as they are.
struct ForeignTable {
  uint64_t Base = 0;
  uint64_t Pages = 0;
  uint64_t FieldPages = 0;  // what its control block says it has
  uint64_t Guards[2] = {};
};

ForeignTable PlaceForeignTable(sim::Notebook& N, const BootScriptInput& In, uint8_t Kind, uint64_t Control) {
  ForeignTable T;
  T.Pages = 1 + In.TablePages;
  // Pages are handed out top-down: the first guard lies just above the table, the second just below.
  T.Guards[0] = AllocateReservedPages(N, 1);
  T.Base = AllocateReservedPages(N, T.Pages);
  T.Guards[1] = AllocateReservedPages(N, 1);
  for (uint64_t Guard : T.Guards) std::memset(At(Guard), kGuardFill, kPageSize);
  std::memset(At(T.Base), 0, T.Pages * kPageSize);
  BOOT_SCRIPT_TABLE_HEADER Header{kScriptHeaderOpCode, sizeof(BOOT_SCRIPT_TABLE_HEADER), {}, 0, {}};
  std::memcpy(At(T.Base), &Header, sizeof(Header));

  BOOT_SCRIPT_CONTROL Fields{};
  Fields.ScriptBase = T.Base;
  if (Kind == kTableByAnotherModule) {
    Fields.ScriptLength = sizeof(BOOT_SCRIPT_TABLE_HEADER);
    Fields.ScriptPages = static_cast<uint16_t>(T.Pages);
  } else {
    Fields.ScriptLength = In.ScriptLength;
    Fields.ScriptPages = static_cast<uint16_t>(In.FieldPages % (T.Pages + 1));
    Fields.Locked = In.Locked;
    Fields.SmmCopy = In.SmmCopy;
  }
  std::memcpy(At(Control), &Fields, sizeof(Fields));
  T.FieldPages = Fields.ScriptPages;
  return T;
}

// The driver gives back a table it outgrew by the pages its control block
// names. For fields that say fewer pages than the table has, the firmware
// refuses that release as a range it did not allocate: the other module's
// fault, which leaves its table allocated, not the driver's.
void ExcuseReleaseByDisagreeingFields(sim::Notebook& N, const ForeignTable& T) {
  const std::string Refused = "FreePages(" + sim::Hex(T.Base) + ", " + sim::Hex(T.FieldPages) +
                              "): the block at " + sim::Hex(T.Base) + " has " + sim::Hex(T.Pages) + " pages";
  std::vector<std::string> Others;
  for (const std::string& V : N.GetViolations().List()) {
    if (V != Refused) Others.push_back(V);
  }
  N.GetViolations().Clear();
  for (std::string& V : Others) N.GetViolations().Report(std::move(V));
}

void RequireGuardsIntact(const ForeignTable& T) {
  for (uint64_t Guard : T.Guards) {
    Require(std::all_of(At(Guard), At(Guard) + kPageSize, [](uint8_t Byte) { return Byte == kGuardFill; }),
            "written outside the table's pages");
  }
}

sim::BootScriptEntry Requested(uint8_t Operation, const Step& St, uint64_t Address) {
  const unsigned Bits = 8u * BootScriptElementSize(St.Width);
  const uint64_t Element = Bits == 64 ? ~uint64_t{0} : (uint64_t{1} << Bits) - 1;
  return Operation == kMemoryWrite ? sim::MemWrite(St.Width, Address, St.Value & Element)
                                   : sim::MemReadWrite(St.Width, Address, St.Value & Element, St.Mask & Element);
}

void RequireWellFormed(sim::Notebook& N, const std::vector<sim::BootScriptEntry>& Expected) {
  const BOOT_SCRIPT_CONTROL& C = Current();
  if (C.ScriptBase == 0) {
    Require(Expected.empty(), "entries accepted without a table");
    return;
  }
  const auto& Blocks = N.GetMemory().PageBlocks();
  const auto Block = Blocks.find(C.ScriptBase);
  Require(Block != Blocks.end() && Block->second.Pages >= C.ScriptPages &&
              Block->second.Type == EfiReservedMemoryType && C.ScriptBase + C.ScriptPages * kPageSize <= 0x100000000ull,
          "the table is not in reserved pages below 4 GiB allocated for it");
  Require(uint64_t{C.ScriptLength} + sizeof(BOOT_SCRIPT_TERMINATOR) <= C.ScriptPages * kPageSize,
          "no room for the terminator");
  const sim::DecodedBootScript Script = DecodeCurrent();
  if (!Script.Error.empty()) Fail("malformed table: " + Script.Error);
  Require(Script.Entries == Expected, "the table holds other entries than those accepted");
  Require(C.Locked == 0 || Script.Terminated, "a locked table without its terminator");
}

// Saved at the lock and kept up to date from SMRAM after it: the lock box
// holds the table up to its terminator.
void RequireSavedAsItStands(sim::Notebook& N) {
  const BOOT_SCRIPT_CONTROL& C = Current();
  const sim::LockBox* Table = N.GetSmmCommunication().Keeper().Find(kScriptTableLockBoxGuid);
  if (C.ScriptBase == 0) {
    Require(Table == nullptr, "a table saved that does not exist");
    return;
  }
  const uint64_t InUse = uint64_t{C.ScriptLength} + sizeof(BOOT_SCRIPT_TERMINATOR);
  Require(Table != nullptr && Table->SavedFrom == C.ScriptBase && Table->Data.size() == C.ScriptPages * kPageSize &&
              std::memcmp(Table->Data.data(), At(C.ScriptBase), InUse) == 0,
          "the table lock box does not hold the locked table");
}

// Where a phase stands in the order the platform goes through them.
uint8_t PhaseRank(uint8_t Operation) {
  switch (Operation) {
    case kDxeSmmReadyToLock:
      return 1;
    case kSmmReadyToLock:
      return 2;
    case kExitBootServices:
    case kLegacyBoot:
      return 3;
    default:
      return 4;
  }
}

void RunPhase(sim::Notebook& N, uint8_t Operation) {
  switch (Operation) {
    case kDxeSmmReadyToLock:
      N.InstallDxeSmmReadyToLock();
      break;
    case kSmmReadyToLock:
      N.InstallSmmProtocol(EFI_SMM_READY_TO_LOCK_PROTOCOL::Guid);
      break;
    case kExitBootServices:
      N.InstallSmmProtocol(kSmmExitBootServicesNotifyGuid);
      break;
    case kLegacyBoot:
      N.InstallSmmProtocol(kSmmLegacyBootNotifyGuid);
      break;
    case kResumeFromS3:
      N.ResumeFromS3();
      break;
  }
}

// Every append is refused, in every phase.
void RunWithoutControlBlock(sim::Notebook& N, const BootScriptInput& In) {
  uint8_t PhaseReached = In.LockedAtStart ? PhaseRank(kDxeSmmReadyToLock) : 0;
  for (size_t i = 0; i < In.StepCount; ++i) {
    const Step& St = In.Steps[i];
    if (St.Operation == kMemoryWrite) {
      Require(AppendMemoryWrite(St.Width, St.Address, &St.Value).IsError(), "an entry accepted without a table");
    } else if (St.Operation == kMemoryReadWrite) {
      AppendMemoryReadWrite(St.Width, St.Address, &St.Value, &St.Mask);
    } else if (PhaseRank(St.Operation) <= PhaseReached + 1) {
      PhaseReached = std::max(PhaseReached, PhaseRank(St.Operation));
      RunPhase(N, St.Operation);
    }
  }
  Require(N.GetSmmCommunication().Keeper().Find(kScriptTableLockBoxGuid) == nullptr, "a table saved without a table");
}

void Run(const uint8_t* Data, size_t Size) {
  const BootScriptInput In = ReadInput<BootScriptInput>(Data, Size);
  // The smram board is the default one with the table code loaded inside SMRAM.
  sim::Board& B = InputBoard(In.InSmram ? "smram" : "default");
  B.BootScriptControlByAnotherModule = In.Control != kCreatedByTheDriver;
  B.DxeSmmReadyToLock = In.LockedAtStart ? sim::Board::ReadyToLock::AtStart : sim::Board::ReadyToLock::Never;
  sim::Notebook N(&B);
  N.GetMachine().SetClockLimit(kClockLimitPs);

  ForeignTable Foreign;
  if (In.Control == kTableByAnotherModule || In.Control == kDisagreeingByAnotherModule) {
    Foreign = PlaceForeignTable(N, In, In.Control, sim::DxeBootScriptControlAddress(N));
  }
  // Fields that disagree with the table's pages are only held to staying inside them.
  const bool Checked = In.Control != kDisagreeingByAnotherModule;
  std::vector<uint8_t> TableBefore;
  if (Foreign.Base != 0) TableBefore.assign(At(Foreign.Base), At(Foreign.Base) + Foreign.Pages * kPageSize);
  N.LoadDriver();
  if (gS3.CurrentControl == nullptr) {
    // Fields that disagree with their pages are no control block: the
    // driver leaves it and the table as they are and records nothing.
    Require(In.Control == kDisagreeingByAnotherModule, "no control block");
    RunWithoutControlBlock(N, In);
    Require(Foreign.Base != 0 && std::equal(TableBefore.begin(), TableBefore.end(), At(Foreign.Base)),
            "written into the refused table");
    RequireGuardsIntact(Foreign);
    RequireSoundBoot(N);
    return;
  }

  std::vector<sim::BootScriptEntry> Accepted;
  if (Checked) Accepted = DecodeCurrent().Entries;
  std::vector<sim::BootScriptEntry> AtEndOfBoot;
  uint8_t PhaseReached = In.LockedAtStart ? PhaseRank(kDxeSmmReadyToLock) : 0;
  // Resumed in SMRAM, the control block stands at the end of boot while the
  // table holds what came after it, until the next entry takes the table
  // back to the end-of-boot script.
  const auto Resumed = [] { return Current().SavedCopyMarker != 0 && Current().Locked != 0 && Current().SmmCopy != 0; };
  for (size_t i = 0; i < In.StepCount; ++i) {
    const Step& St = In.Steps[i];
    if (St.Operation != kMemoryWrite && St.Operation != kMemoryReadWrite) {
      if (PhaseRank(St.Operation) > PhaseReached + 1) continue;
      PhaseReached = std::max(PhaseReached, PhaseRank(St.Operation));
      const uint8_t SavedBefore = Current().EndOfBootSaved;
      RunPhase(N, St.Operation);
      if (SavedBefore == 0 && Current().EndOfBootSaved != 0) AtEndOfBoot = Accepted;
    } else {
      for (unsigned Repeat = 0; Repeat <= St.Repeat; ++Repeat) {
        const uint64_t Address = St.Address + Repeat;
        const bool BackToEndOfBoot = Resumed();
        if (BackToEndOfBoot) Accepted = AtEndOfBoot;
        const uint32_t LengthBefore = Current().ScriptLength;
        EFI_STATUS Status = EFI_SUCCESS;
        if (St.Operation == kMemoryWrite) {
          Status = AppendMemoryWrite(St.Width, Address, &St.Value);
        } else {
          AppendMemoryReadWrite(St.Width, Address, &St.Value, &St.Mask);
        }
        if (!Checked) continue;
        const bool Grew =
            BackToEndOfBoot ? DecodeCurrent().Entries.size() > Accepted.size() : Current().ScriptLength != LengthBefore;
        Require(St.Operation != kMemoryWrite || Status.IsError() != Grew,
                "AppendMemoryWrite reports otherwise than it did");
        Require(Current().Locked != 0 || Grew, "an entry refused before the lock");
        Require(Current().Locked == 0 || Current().SmmCopy != 0 || !Grew,
                "an entry accepted after the lock outside SMRAM");
        if (Grew) Accepted.push_back(Requested(St.Operation, St, Address));
      }
    }
    if (Foreign.Base != 0) RequireGuardsIntact(Foreign);
    if (!Checked || Resumed()) continue;
    RequireWellFormed(N, Accepted);
    if (Current().Locked != 0) RequireSavedAsItStands(N);
  }
  if (!Checked) ExcuseReleaseByDisagreeingFields(N, Foreign);
  RequireSoundBoot(N);
}

// The entries each test board's boot records, appended again many times
// over on every kind of control block, around every phase the board's
// driver goes through.
std::vector<Bytes> Seeds() {
  std::vector<BootScriptInput> Inputs;
  for (const sim::Board& B : TestBoards()) {
    std::vector<sim::BootScriptEntry> Recorded;
    {
      sim::Notebook N(B);
      N.LoadDriver();
      Recorded = sim::DecodeDxeBootScript(N).Entries;
    }
    if (Recorded.empty()) continue;
    std::vector<uint8_t> Phases = {kDxeSmmReadyToLock};
    if (B.InSmram) Phases.insert(Phases.end(), {kSmmReadyToLock, kExitBootServices, kResumeFromS3});
    for (uint8_t Kind = 0; Kind < kControlBlockKinds; ++Kind) {
      BootScriptInput In;
      In.Control = Kind;
      In.TablePages = 3;
      In.FieldPages = 4;
      In.ScriptLength = sizeof(BOOT_SCRIPT_TABLE_HEADER);
      In.LockedAtStart = B.DxeSmmReadyToLock == sim::Board::ReadyToLock::AtStart;
      In.InSmram = B.InSmram;
      for (const uint8_t Phase : Phases) {
        for (const sim::BootScriptEntry& E : Recorded) {
          const uint8_t Operation = E.OpCode == EFI_BOOT_SCRIPT_MEM_WRITE_OPCODE ? kMemoryWrite : kMemoryReadWrite;
          if (In.StepCount < kMaxSteps)
            In.Steps[In.StepCount++] = {Operation, kMaxRepeats - 1, E.Width, E.Address, E.Value, E.Mask};
        }
        if (In.StepCount < kMaxSteps) In.Steps[In.StepCount++] = {Phase, 0, 0, 0, 0, 0};
      }
      if (In.StepCount < kMaxSteps) In.Steps[In.StepCount++] = In.Steps[0];
      Inputs.push_back(In);
    }
  }
  return WriteSeeds(Inputs);
}

}  // namespace

const FuzzTarget kBootScriptTarget = {"boot_script", Run, Seeds};

}  // namespace fuzz
