/*
 * Loads the test boards once per process, hands each input a fresh copy of one, and turns a
 * violation into an abort. A target changes the shared copy, partly through VariableOf and
 * RemoveVariable, before it builds a notebook on it; RequireSoundBoot comes after the boot.
 */
#include "fuzz/fuzz_boot.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fuzz {

const std::vector<sim::Board>& TestBoards() {
  static const std::vector<sim::Board> Boards = [] {
    std::vector<std::filesystem::path> Files;
    for (const auto& Entry : std::filesystem::directory_iterator(ZORVIK_BOARDS_DIR)) {
      if (Entry.path().extension() == ".json") Files.push_back(Entry.path());
    }
    // Directory iteration has no specified order; sorting gives the boards, and the seeds made
    // from them, the same order on every run.
    std::sort(Files.begin(), Files.end());
    std::vector<sim::Board> Out;
    for (const auto& File : Files) {
      sim::Board B;
      std::string Error;
      if (!sim::LoadBoardFile(File.string(), &B, &Error)) {
        std::fprintf(stderr, "%s: %s\n", File.c_str(), Error.c_str());
        std::abort();
      }
      // Nobody reads the trace of a fuzzed boot; every check runs without it.
      // No input reaches the TSC calibration, whose wait would be most of a boot.
      B.TraceCalls = false;
      B.SkipCalibrationWait = true;
      Out.push_back(std::move(B));
    }
    return Out;
  }();
  return Boards;
}

const sim::Board& TestBoard(const std::string& Name) {
  for (const sim::Board& B : TestBoards()) {
    if (B.Name == Name) return B;
  }
  std::fprintf(stderr, "no board %s in %s\n", Name.c_str(), ZORVIK_BOARDS_DIR);
  std::abort();
}

sim::Board& InputBoard(const std::string& Name) {
  static sim::Board Board;
  // The assignment also undoes whatever the last input changed, so no change carries over.
  Board = TestBoard(Name);
  return Board;
}

void RequireSoundBoot(sim::Notebook& N) {
  N.CheckEndOfBoot();
  if (N.GetViolations().Empty()) return;
  for (const std::string& V : N.GetViolations().List()) std::fprintf(stderr, "violation: %s\n", V.c_str());
  std::abort();
}

void Require(bool Holds, std::string_view What) {
  if (!Holds) Fail(What);
}

void Fail(std::string_view What) {
  // A string_view need not end in a zero byte, hence the explicit length.
  std::fprintf(stderr, "violation: %.*s\n", static_cast<int>(What.size()), What.data());
  std::abort();
}

sim::BoardVariable& VariableOf(sim::Board& B, const std::u16string& Name, const EFI_GUID& Guid) {
  // The lookup goes by name alone: a variable found keeps its own GUID, and Guid serves only a new
  // one.
  if (sim::BoardVariable* V = sim::FindVariable(B, Name)) return *V;
  B.Variables.push_back({Name, Guid, 7, {}});
  return B.Variables.back();
}

void RemoveVariable(sim::Board& B, const std::u16string& Name) {
  B.Variables.erase(std::remove_if(B.Variables.begin(), B.Variables.end(),
                                   [&](const sim::BoardVariable& V) { return V.Name == Name; }),
                    B.Variables.end());
}

uint32_t StoredAttributes(uint8_t Input) {
  // For example, FFh gives 07h, 04h gives 06h and 00h gives 02h.
  return (Input & (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_RUNTIME_ACCESS)) | EFI_VARIABLE_BOOTSERVICE_ACCESS;
}

}  // namespace fuzz
