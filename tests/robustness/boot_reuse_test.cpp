// What the simulator keeps from one notebook to the next (the fill of a
// guarded region, the mappings of other drivers' bytes, the thread's stack
// bounds, the numbers of the call names) must carry nothing of a boot into the
// next one: a fuzz target boots thousands of notebooks in one process, and an
// input must give the same result wherever it falls in the run. Each board
// file's whole boot is run first, after every other board file's and again at
// the end; everything the boot leaves must be the same each time.
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "sim/uefi_text.h"
#include "sim/whole_boot.h"

namespace {

struct BootResult {
  std::vector<std::string> Trace;
  std::vector<std::string> Violations;
  std::vector<uint8_t> Nvs;
  std::vector<uint8_t> OpRegion;
  std::vector<std::string> Variables;  // the next boot's, with their bytes
  std::vector<uint8_t> Cmos;
  std::vector<uint8_t> NextCmos;  // as the next boot's machine reads it
  std::vector<std::string> NextTrace;

  bool operator==(const BootResult& O) const {
    return std::tie(Trace, Violations, Nvs, OpRegion, Variables, Cmos, NextCmos, NextTrace) ==
           std::tie(O.Trace, O.Violations, O.Nvs, O.OpRegion, O.Variables, O.Cmos, O.NextCmos, O.NextTrace);
  }
};

// Pool buffers come from the host's heap, which hands out other addresses
// from boot to boot; the trace shows them where the driver passes one on (a
// PCD entry naming its SMRAM copy). Every other number must match.
std::string WithoutPoolAddresses(const std::string& Entry) {
  static const std::regex kNumber("[0-9A-F]{9,}h");
  std::string Out;
  auto From = Entry.cbegin();
  for (std::sregex_iterator It(Entry.begin(), Entry.end(), kNumber), End; It != End; ++It) {
    const uint64_t Value = std::stoull(It->str(), nullptr, 16);
    const bool Arena = Value >= sim::Memory::kAbove4GiBArenaBase && Value < sim::Memory::kAbove4GiBArenaEnd;
    Out.append(From, Entry.cbegin() + It->position());
    Out += Arena ? It->str() : "<pool>";
    From = Entry.cbegin() + It->position() + It->length();
  }
  return Out.append(From, Entry.cend());
}

std::vector<std::string> TraceOf(sim::Notebook& N) {
  std::vector<std::string> Out;
  for (const std::string& Entry : N.GetTrace().Entries()) Out.push_back(WithoutPoolAddresses(Entry));
  return Out;
}

// A notebook of a board it is lent, whose next boot is written over *Next
// and booted too.
BootResult Boot(const sim::Board* Board, sim::Board* Next) {
  BootResult R;
  {
    sim::Notebook N(Board);
    N.GetMachine().SetClockLimit(10'000'000'000'000ull);
    sim::PlayWholeBoot(N, 2);
    N.CheckEndOfBoot();
    R.Trace = TraceOf(N);
    R.Violations = N.GetViolations().List();
    R.Nvs.assign(N.NvsRegion().Data(), N.NvsRegion().Data() + N.NvsRegion().Size());
    R.OpRegion.assign(N.Display().OpRegionMemory().Data(),
                      N.Display().OpRegionMemory().Data() + N.Display().OpRegionMemory().Size());
    N.WriteNextBoot(Next);
    for (const sim::BoardVariable& V : Next->Variables) {
      R.Variables.push_back(std::string(V.Name.begin(), V.Name.end()) + " " + sim::GuidText(V.Guid) + " " +
                            sim::Hex(V.Attributes) + " " + std::string(V.Data.begin(), V.Data.end()));
    }
    for (uint8_t Index = 0; Index < 128; ++Index) {
      R.Cmos.push_back(N.GetMachine().Cmos(Index));
      R.NextCmos.push_back(Next->Cmos.count(Index) != 0 ? Next->Cmos.at(Index) : 0);
    }
  }
  sim::Notebook Again(Next);
  Again.GetMachine().SetClockLimit(10'000'000'000'000ull);
  sim::PlayWholeBoot(Again, 2);
  R.NextTrace = TraceOf(Again);
  return R;
}

BootResult Boot(const sim::Board& Board) {
  sim::Board Next;
  return Boot(&Board, &Next);
}

std::vector<sim::Board> BoardFiles() {
  std::vector<std::filesystem::path> Files;
  for (const auto& Entry : std::filesystem::directory_iterator(ZORVIK_BOARDS_DIR)) {
    if (Entry.path().extension() == ".json") Files.push_back(Entry.path());
  }
  std::sort(Files.begin(), Files.end());
  std::vector<sim::Board> Boards;
  for (const auto& File : Files) {
    sim::Board B;
    std::string Error;
    EXPECT_TRUE(sim::LoadBoardFile(File.string(), &B, &Error)) << File << ": " << Error;
    Boards.push_back(B);
  }
  return Boards;
}

TEST(BootReuse, EveryBoardBootsAlikeFirstAfterTheOthersAndAgain) {
  const std::vector<sim::Board> Boards = BoardFiles();
  ASSERT_GE(Boards.size(), 2u);
  std::vector<BootResult> Forward, Backward, Again;
  for (const sim::Board& B : Boards) Forward.push_back(Boot(B));
  for (auto It = Boards.rbegin(); It != Boards.rend(); ++It) Backward.insert(Backward.begin(), Boot(*It));
  for (const sim::Board& B : Boards) Again.push_back(Boot(B));
  for (size_t i = 0; i < Boards.size(); ++i) {
    EXPECT_TRUE(Forward[i] == Backward[i]) << Boards[i].Name << " boots otherwise after the boards behind it";
    EXPECT_TRUE(Forward[i] == Again[i]) << Boards[i].Name << " boots otherwise the second time";
    EXPECT_FALSE(Forward[i].Trace.empty()) << Boards[i].Name;
  }
}

// The fuzz targets write each input's board over the last input's and lend
// it to the notebook, and write the next boot over a board they keep too: a
// board so reused must boot as a fresh copy does.
TEST(BootReuse, ABoardWrittenOverAnotherBootsAsAFreshCopyDoes) {
  const std::vector<sim::Board> Boards = BoardFiles();
  sim::Board Work, Next;
  for (size_t i = 0; i < Boards.size(); ++i) {
    Work = Boards[(i + 1) % Boards.size()];
    Boot(&Work, &Next);
    Work = Boards[i];
    EXPECT_TRUE(Boot(&Work, &Next) == Boot(Boards[i])) << Boards[i].Name;
  }
}

// A fuzz target's notebook keeps no trace; every check still runs and the
// boot leaves the same state as a traced one.
TEST(BootReuse, AnUntracedBootLeavesWhatATracedOneLeaves) {
  for (sim::Board B : BoardFiles()) {
    const BootResult Traced = Boot(B);
    B.TraceCalls = false;
    BootResult Untraced = Boot(B);
    EXPECT_TRUE(Untraced.Trace.empty() && Untraced.NextTrace.empty()) << B.Name;
    Untraced.Trace = Traced.Trace;
    Untraced.NextTrace = Traced.NextTrace;
    EXPECT_TRUE(Untraced == Traced) << B.Name;
  }
}

}  // namespace
