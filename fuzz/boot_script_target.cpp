// Sequences of boot-script appends of any width, address, value and count,
// with DXE SMM ready-to-lock installed at start, in between or again, on a
// control block the driver creates or one another module of the platform
// left: empty, with a table of its own, or with fields that disagree with
// that table's pages. After every step the table is well formed and holds
// exactly the entries accepted so far, every entry is accepted before the
// lock and none after it, the locked table is closed and saved in its lock
// box as it stands, and nothing is written outside the table's pages. A
// control block whose fields disagree with its table is only held to the
// last.
#include <cstring>

#include "fuzz/fuzz_boot.h"
#include "fuzz/fuzz_target.h"
#include "s3/boot_script_format.h"
#include "s3/boot_script_table.h"
#include "sim/boot_script_decoder.h"

namespace fuzz {
namespace {

constexpr size_t kMaxSteps = 32;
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

enum Operation : uint8_t { kMemoryWrite, kMemoryReadWrite, kLock, kOperations };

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
  S.Field(In.StepCount, kMaxSteps + 1);
  for (Step& St : In.Steps) {
    S.Field(St.Operation, kOperations);
    S.Field(St.Repeat);
    S.Field(St.Width);
    S.Field(St.Address);
    S.Field(St.Value);
    S.Field(St.Mask);
  }
}

uint8_t* At(uint64_t Address) { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(Address)); }

// The table the control block describes; no entries when there is none.
sim::DecodedBootScript Decode(uint64_t Control) {
  const sim::BootScriptControlFields C = sim::ReadBootScriptControl(Control);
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
  return T;
}

void RequireGuardsIntact(const ForeignTable& T) {
  for (uint64_t Guard : T.Guards) {
    for (uint64_t i = 0; i < kPageSize; ++i) Require(At(Guard)[i] == kGuardFill, "written outside the table's pages");
  }
}

sim::BootScriptEntry Requested(uint8_t Operation, const Step& St, uint64_t Address) {
  const unsigned Bits = 8u * BootScriptElementSize(St.Width);
  const uint64_t Element = Bits == 64 ? ~uint64_t{0} : (uint64_t{1} << Bits) - 1;
  return Operation == kMemoryWrite ? sim::MemWrite(St.Width, Address, St.Value & Element)
                                      : sim::MemReadWrite(St.Width, Address, St.Value & Element, St.Mask & Element);
}

// The table as the control block describes it is well formed, lies in
// reserved pages below 4 GiB that are allocated for it, has room for its
// terminator and holds Expected; once locked it is closed.
void RequireWellFormed(sim::Notebook& N, uint64_t Control, const std::vector<sim::BootScriptEntry>& Expected) {
  const sim::BootScriptControlFields C = sim::ReadBootScriptControl(Control);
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
  const sim::DecodedBootScript Script = Decode(Control);
  Require(Script.Error.empty(), "malformed table: " + Script.Error);
  Require(Script.Entries == Expected, "the table holds other entries than those accepted");
  Require(C.Locked == 0 || Script.Terminated, "a locked table without its terminator");
}

void RequireSavedAtLock(sim::Notebook& N, uint64_t Control) {
  const sim::BootScriptControlFields C = sim::ReadBootScriptControl(Control);
  const sim::LockBox* Table = N.GetSmmCommunication().Keeper().Find(kScriptTableLockBoxGuid);
  if (C.ScriptBase == 0) {
    Require(Table == nullptr, "a table saved that does not exist");
    return;
  }
  Require(Table != nullptr && Table->SavedFrom == C.ScriptBase && Table->Data.size() == C.ScriptPages * kPageSize &&
              std::memcmp(Table->Data.data(), At(C.ScriptBase), Table->Data.size()) == 0,
          "the table lock box does not hold the locked table");
}

void Run(const uint8_t* Data, size_t Size) {
  const BootScriptInput In = ReadInput<BootScriptInput>(Data, Size);
  const uint8_t Kind = In.Control;
  sim::Board B = TestBoard("default");
  B.BootScriptControlByAnotherModule = Kind != kCreatedByTheDriver;
  B.DxeSmmReadyToLock = In.LockedAtStart ? sim::Board::ReadyToLock::AtStart : sim::Board::ReadyToLock::Never;
  sim::Notebook N(B);
  N.GetMachine().SetClockLimit(kClockLimitPs);

  ForeignTable Foreign;
  if (Kind == kTableByAnotherModule || Kind == kDisagreeingByAnotherModule) {
    Foreign = PlaceForeignTable(N, In, Kind, sim::DxeBootScriptControlAddress(N));
  }
  // Fields that disagree with the table's pages are only held to staying inside them.
  const bool Checked = Kind != kDisagreeingByAnotherModule;
  N.LoadDriver();
  const uint64_t Control = sim::DxeBootScriptControlAddress(N);
  Require(Control != 0, "no control block");

  std::vector<sim::BootScriptEntry> Accepted;
  if (Checked) Accepted = Decode(Control).Entries;
  for (size_t i = 0; i < In.StepCount; ++i) {
    const Step& St = In.Steps[i];
    const uint8_t Operation = St.Operation;
    if (Operation == kLock) {
      N.InstallDxeSmmReadyToLock();
    } else {
      for (unsigned Repeat = 0; Repeat <= St.Repeat; ++Repeat) {
        const uint64_t Address = St.Address + Repeat;
        const uint32_t LengthBefore = sim::ReadBootScriptControl(Control).ScriptLength;
        if (Operation == kMemoryWrite) {
          const EFI_STATUS Status = AppendMemoryWrite(St.Width, Address, &St.Value);
          Require(Status.IsError() == (sim::ReadBootScriptControl(Control).ScriptLength == LengthBefore),
                  "AppendMemoryWrite reports otherwise than it did");
        } else {
          AppendMemoryReadWrite(St.Width, Address, &St.Value, &St.Mask);
        }
        const sim::BootScriptControlFields C = sim::ReadBootScriptControl(Control);
        if (!Checked) continue;
        Require(C.Locked != 0 || C.ScriptLength != LengthBefore, "an entry refused before the lock");
        if (C.ScriptLength != LengthBefore) Accepted.push_back(Requested(Operation, St, Address));
      }
    }
    if (Foreign.Base != 0) RequireGuardsIntact(Foreign);
    if (!Checked) continue;
    RequireWellFormed(N, Control, Accepted);
    if (sim::ReadBootScriptControl(Control).Locked != 0) RequireSavedAtLock(N, Control);
  }
  RequireSoundBoot(N);
}

// The entries each test board's boot records, appended again many times
// over on every kind of control block, then the lock and one entry after it.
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
    for (uint8_t Kind = 0; Kind < kControlBlockKinds; ++Kind) {
      BootScriptInput In;
      In.Control = Kind;
      In.TablePages = 3;
      In.FieldPages = 4;
      In.ScriptLength = sizeof(BOOT_SCRIPT_TABLE_HEADER);
      In.LockedAtStart = B.DxeSmmReadyToLock == sim::Board::ReadyToLock::AtStart;
      for (const sim::BootScriptEntry& E : Recorded) {
        const uint8_t Operation = E.OpCode == EFI_BOOT_SCRIPT_MEM_WRITE_OPCODE ? kMemoryWrite : kMemoryReadWrite;
        In.Steps[In.StepCount++] = {Operation, 120, E.Width, E.Address, E.Value, E.Mask};
      }
      In.Steps[In.StepCount++] = {kLock, 0, 0, 0, 0, 0};
      In.Steps[In.StepCount++] = In.Steps[0];
      Inputs.push_back(In);
    }
  }
  return WriteSeeds(Inputs);
}

}  // namespace

const FuzzTarget kBootScriptTarget = {"boot_script", Run, Seeds};

}  // namespace fuzz
