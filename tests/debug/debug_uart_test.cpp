// The debug image on the simulated notebook: its lines reach the debug UART,
// and an absent or stuck UART costs a bounded time and changes nothing else
// the driver does.
#include <gmock/gmock.h>

#include <regex>
#include <string>
#include <vector>

#include "hw/debug_uart.h"
#include "sim/whole_boot.h"
#include "tests/module/boot_paths.h"

namespace {

using testing::Contains;
using testing::IsEmpty;

struct UartBoot {
  sim::BootOutcome Outcome;
  std::vector<std::string> Trace;
  std::vector<std::string> Lines;
  std::vector<std::string> Violations;
  uint64_t LineStatusReads = 0;
  uint64_t BytesWritten = 0;
  uint64_t SimulatedPs = 0;
  std::vector<uint8_t> NvsArea;
  uint8_t BootStatusByte = 0;
};

// SMRAM pool lives in the host's heap, at another address in every boot.
std::vector<std::string> WithoutHostAddresses(const std::vector<std::string>& Trace) {
  static const std::regex kHostAddress("[0-9A-F]{12,}h");
  std::vector<std::string> Entries;
  for (const std::string& Entry : Trace) Entries.push_back(std::regex_replace(Entry, kHostAddress, "(host)h"));
  return Entries;
}

UartBoot PlayWithUart(sim::Board B, sim::DebugUartState State) {
  B.DebugUart = State;
  sim::Notebook N(B);
  UartBoot Result;
  Result.Outcome = sim::PlayWholeBoot(N).Outcome;
  N.CheckEndOfBoot();
  Result.Trace = WithoutHostAddresses(N.GetTrace().Entries());
  Result.Lines = N.DebugLines();
  Result.Violations = N.GetViolations().List();
  Result.LineStatusReads = N.GetDebugUart().LineStatusReads();
  Result.BytesWritten = N.GetDebugUart().BytesWritten();
  Result.SimulatedPs = N.GetMachine().NowPs();
  Result.NvsArea.assign(N.NvsRegion().Data(), N.NvsRegion().Data() + N.NvsRegion().Size());
  Result.BootStatusByte = N.GetMachine().Cmos(0x72);
  return Result;
}

TEST(DebugUart, TheEntryStatusIsTheLastLineOfTheEntry) {
  sim::Notebook N(sim::DefaultBoard());
  ASSERT_EQ(N.LoadDriver().EntryStatus, EFI_SUCCESS);
  ASSERT_THAT(N.DebugLines(), testing::Not(IsEmpty()));
  EXPECT_EQ(N.DebugLines().back(), "ZorvikPlatformDxe info entry: returns EFI_SUCCESS: the driver stays resident");
  N.CheckEndOfBoot();
  EXPECT_THAT(N.GetViolations().List(), IsEmpty());
}

TEST(DebugUart, AFailedEntryIsAnErrorLine) {
  sim::Board B = sim::DefaultBoard();
  B.SystemTableRevision = (1u << 16) | 10;
  sim::Notebook N(B);
  ASSERT_EQ(N.LoadDriver().EntryStatus, EFI_UNSUPPORTED);
  EXPECT_THAT(N.DebugLines(), Contains("ZorvikPlatformDxe error entry: returns EFI_UNSUPPORTED: the image is unloaded"));
}

// Every board file's whole boot, with the UART absent and stuck: the same
// calls in the same order, the same NVS area and CMOS byte as with a working
// one, and nothing written. An absent UART costs one LSR read for the whole
// boot, a stuck one the poll limit once; neither costs more after that.
TEST(DebugUart, AnAbsentOrStuckUartCostsABoundedTimeAndChangesNothingElse) {
  for (const module::BootPath& Path : module::BoardFiles()) {
    SCOPED_TRACE(Path.Name);
    const UartBoot Working = PlayWithUart(Path.Board, sim::DebugUartState::Working);
    EXPECT_THAT(Working.Violations, IsEmpty());
    const UartBoot Absent = PlayWithUart(Path.Board, sim::DebugUartState::Absent);
    const UartBoot Stuck = PlayWithUart(Path.Board, sim::DebugUartState::NeverReady);
    for (const UartBoot* Silent : {&Absent, &Stuck}) {
      EXPECT_THAT(Silent->Violations, IsEmpty());
      EXPECT_THAT(Silent->Lines, IsEmpty());
      EXPECT_EQ(Silent->BytesWritten, 0u);
      EXPECT_EQ(Silent->Trace, Working.Trace);
      EXPECT_EQ(Silent->Outcome.EntryReturned, Working.Outcome.EntryReturned);
      EXPECT_EQ(Silent->Outcome.EntryStatus, Working.Outcome.EntryStatus);
      EXPECT_EQ(Silent->NvsArea, Working.NvsArea);
      EXPECT_EQ(Silent->BootStatusByte, Working.BootStatusByte);
    }
    // (A boot that writes no line reads nothing.)
    const bool Wrote = Working.BytesWritten != 0;
    EXPECT_EQ(Absent.LineStatusReads, Wrote ? 1u : 0u);
    EXPECT_EQ(Stuck.LineStatusReads, Wrote ? hw::kHoldingEmptyPollLimit : 0u);
  }
}

// A working UART: one LSR read that finds the holding register empty, one
// write, and for every byte after the first one more read that finds it
// still busy with the byte before.
TEST(DebugUart, AWorkingUartIsPolledOncePerByteBeyondTheFirst) {
  const UartBoot Working = PlayWithUart(sim::DefaultBoard(), sim::DebugUartState::Working);
  uint64_t Bytes = 0;
  for (const std::string& L : Working.Lines) Bytes += L.size() + 2;
  EXPECT_EQ(Working.BytesWritten, Bytes);
  EXPECT_EQ(Working.LineStatusReads, 2 * Bytes - 1);
}

}  // namespace
