// What the simulator keeps from one notebook to the next (the fill of a
// guarded region, the mappings of other drivers' bytes, the thread's stack
// bounds) must carry nothing of a boot into the next one: a fuzz target boots
// thousands of notebooks in one process, and an input must give the same
// result wherever it falls in the run. Each board file's whole boot is run
// first, after every other board file's and again at the end; everything the
// boot leaves must be the same each time.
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

  bool operator==(const BootResult& O) const {
    return std::tie(Trace, Violations, Nvs, OpRegion, Variables, Cmos) ==
           std::tie(O.Trace, O.Violations, O.Nvs, O.OpRegion, O.Variables, O.Cmos);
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

BootResult Boot(const sim::Board& Board) {
  sim::Notebook N(Board);
  N.GetMachine().SetClockLimit(10'000'000'000'000ull);
  sim::PlayWholeBoot(N, 2);
  N.CheckEndOfBoot();
  BootResult R;
  for (const std::string& Entry : N.GetTrace().Entries()) R.Trace.push_back(WithoutPoolAddresses(Entry));
  R.Violations = N.GetViolations().List();
  R.Nvs.assign(N.NvsRegion().Data(), N.NvsRegion().Data() + N.NvsRegion().Size());
  R.OpRegion.assign(N.Display().OpRegionMemory().Data(),
                    N.Display().OpRegionMemory().Data() + N.Display().OpRegionMemory().Size());
  for (const sim::BoardVariable& V : N.NextBoot().Variables) {
    R.Variables.push_back(std::string(V.Name.begin(), V.Name.end()) + " " + sim::GuidText(V.Guid) + " " +
                          sim::Hex(V.Attributes) + " " + std::string(V.Data.begin(), V.Data.end()));
  }
  for (unsigned Index = 0; Index < 128; ++Index) R.Cmos.push_back(N.GetMachine().Cmos(Index));
  return R;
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

// A fuzz target's notebook keeps no trace; every check still runs and the
// boot leaves the same state as a traced one.
TEST(BootReuse, AnUntracedBootLeavesWhatATracedOneLeaves) {
  for (sim::Board B : BoardFiles()) {
    const BootResult Traced = Boot(B);
    B.TraceCalls = false;
    BootResult Untraced = Boot(B);
    EXPECT_TRUE(Untraced.Trace.empty()) << B.Name;
    Untraced.Trace = Traced.Trace;
    EXPECT_TRUE(Untraced == Traced) << B.Name;
  }
}

}  // namespace
