// The simulated machine's own behaviour, where a fault in it would let a
// driver bug pass.
#include "sim/machine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sim/board.h"

namespace {

using ::testing::ElementsAre;
using sim::Machine;

class MachineTest : public ::testing::Test {
 protected:
  sim::Trace trace_;
  sim::Violations violations_;
  sim::Faults faults_;
  Machine machine_{trace_, violations_, faults_};
};

TEST_F(MachineTest, CmosIndexDropsTheNmiMaskBitAndDataPortReachesTheSelectedByte) {
  machine_.SetCmos(0x10, 0x33);

  machine_.IoWrite(0x70, 1, 0xF2);  // NMI masked, index 72h
  machine_.IoWrite(0x71, 1, 0x5A);
  machine_.IoWrite(0x70, 1, 0x10);
  EXPECT_EQ(machine_.IoRead(0x71, 1), 0x33u);

  EXPECT_EQ(machine_.Cmos(0x72), 0x5A);
  EXPECT_THAT(trace_.Entries(),
              ElementsAre("IO.Out8(70h, F2h)", "IO.Out8(71h, 5Ah)", "IO.Out8(70h, 10h)", "IO.In8(71h) -> 33h"));
  EXPECT_TRUE(violations_.Empty());
}

TEST_F(MachineTest, PciExpressWindowMapsBusDeviceFunctionAndOffset) {
  machine_.SetPciExpressBase(0xE0000000);
  machine_.AddPciFunction({0, 2, 0}).Set32(0x00, 0x591B8086);
  sim::PciFunction& Audio = machine_.AddPciFunction({1, 0, 1});
  Audio.Set32(0x2C, 0x12345678);

  EXPECT_EQ(machine_.MmioRead(0xE0010000, 2), 0x8086u);
  EXPECT_EQ(machine_.MmioRead(0xE0000000 + (1 << 20) + (1 << 12) + 0x2C, 4), 0x12345678u);
  // Unlike CF8h, the window reaches the extended space above FFh.
  machine_.MmioWrite(0xE0000000 + (1 << 20) + (1 << 12) + 0x104, 2, 0xBEEF);
  // Absent function: all ones, and no violation.
  EXPECT_EQ(machine_.MmioRead(0xE0000000 + (255 << 20) + (31 << 15) + (7 << 12) + 0xFFC, 4), 0xFFFFFFFFu);

  EXPECT_EQ(Audio.Read(0x104, 2), 0xBEEFu);
  EXPECT_EQ(Audio.Read(0x004, 2), 0x0000u);
  EXPECT_THAT(trace_.Entries(), ElementsAre("MMIO.Read16(E0010000h) -> 8086h", "MMIO.Read32(E010102Ch) -> 12345678h",
                                            "MMIO.Write16(E0101104h, BEEFh)", "MMIO.Read32(EFFFFFFCh) -> FFFFFFFFh"));
  EXPECT_TRUE(violations_.Empty());
}

TEST_F(MachineTest, UnmodeledOrMalformedAccessIsAViolationAndReadsAllOnes) {
  machine_.SetPciExpressBase(0xE0000000);
  machine_.AddMmioRegion(0xFD000000, 0x1000);
  machine_.AddPciFunction({0, 0, 0});
  struct Case {
    std::function<uint32_t()> Read;
    uint32_t AllOnes;
    const char* Violation;
  };
  const Case Cases[] = {
      {[&] { return machine_.IoRead(0x80, 1); }, 0xFF, "IO.In8(80h): port not modeled"},
      {[&] { return machine_.IoRead(0xCF8, 2); }, 0xFFFF, "IO.In16(CF8h): CONFIG_ADDRESS takes 32-bit accesses only"},
      {[&] { return machine_.IoRead(0xCFC, 4); }, 0xFFFFFFFF,
       "IO.In32(CFCh): CONFIG_DATA accessed with CONFIG_ADDRESS bit 31 clear"},
      {[&] {
         machine_.SetCf8(0x80000000);
         return machine_.IoRead(0xCFE, 4);
       },
       0xFFFFFFFF, "IO.In32(CFEh): access crosses the configuration dword"},
      {[&] { return machine_.IoRead(0x70, 1); }, 0xFF, "IO.In8(70h): the CMOS index port is write-only"},
      {[&] { return machine_.IoRead(0x1808, 2); }, 0xFFFF, "IO.In16(1808h): port not modeled"},
      {[&] { return machine_.MmioRead(0xFD000FFE, 4); }, 0xFFFFFFFF, "MMIO.Read32(FD000FFEh): address not modeled"},
      {[&] { return machine_.MmioRead(0xF0000000, 2); }, 0xFFFF, "MMIO.Read16(F0000000h): address not modeled"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Violation);
    violations_.Clear();
    EXPECT_EQ(C.Read(), C.AllOnes);
    EXPECT_THAT(violations_.List(), ElementsAre(C.Violation));
  }

  violations_.Clear();
  machine_.SetCf8(0x80000000);
  machine_.IoWrite(0xCF8, 1, 0x00);
  machine_.IoWrite(0x80, 1, 0x55);
  machine_.MmioWrite(0xF0000000, 4, 0);
  EXPECT_EQ(machine_.Cf8(), 0x80000000u);
  EXPECT_THAT(violations_.List(), ElementsAre("IO.Out8(CF8h, 0h): CONFIG_ADDRESS takes 32-bit accesses only",
                                              "IO.Out8(80h, 55h): port not modeled",
                                              "MMIO.Write32(F0000000h, 0h): address not modeled"));
}

TEST_F(MachineTest, ReadOnlyConfigBytesKeepTheirValueThroughPortsAndWindow) {
  machine_.SetPciExpressBase(0xE0000000);
  sim::PciFunction& Gpu = machine_.AddPciFunction({1, 0, 0});
  Gpu.Set32(0x2C, 0x11112222);
  Gpu.ReadOnly[0x2E] = Gpu.ReadOnly[0x2F] = true;

  machine_.IoWrite(0xCF8, 4, 0x8001002C);
  machine_.IoWrite(0xCFC, 4, 0xAAAABBBB);
  EXPECT_EQ(Gpu.Read(0x2C, 4), 0x1111BBBBu);

  machine_.MmioWrite(0xE010002E, 2, 0xCCCC);
  EXPECT_EQ(Gpu.Read(0x2C, 4), 0x1111BBBBu);
  EXPECT_TRUE(violations_.Empty());
}

TEST_F(MachineTest, AccessesAdvanceOneClockThatDrivesTscAndPmTimer) {
  machine_.SetPmTimer(0x1808, 0xFFFFF0);
  machine_.SetTscFrequency(2'400'000'000);

  // Each access samples the clock before taking its time.
  EXPECT_EQ(machine_.IoRead(0x1808, 4), 0xFFFFF0u);
  EXPECT_EQ(machine_.ReadTimeStampCounter(), 1'200u);  // 500 ns at 2.4 GHz
  machine_.Pause();
  machine_.AddMmioRegion(0xFD000000, 4);
  machine_.MmioRead(0xFD000000, 4);
  EXPECT_EQ(machine_.NowPs(), Machine::kIoAccessPs + Machine::kPausePs + Machine::kMmioAccessPs);

  // One second wraps the 24-bit counter; an hour of TSC ticks overflows a
  // 64-bit product of picoseconds and hertz.
  constexpr uint64_t kSecondPs = 1'000'000'000'000;
  EXPECT_EQ(machine_.PmTimerAt(kSecondPs), (0xFFFFF0u + 3579545u) & 0xFFFFFFu);
  EXPECT_EQ(machine_.PmTimerAt(kSecondPs / 1000), 0x000DEBu);  // 3579 ticks after FFFFF0h
  EXPECT_EQ(machine_.TscAt(3600 * kSecondPs), 3600ull * 2'400'000'000);

  EXPECT_EQ(machine_.PmTimerReads(), 1u);
  EXPECT_EQ(machine_.TscReads(), 1u);
  EXPECT_EQ(machine_.Pauses(), 1u);
  EXPECT_THAT(trace_.Entries(), ElementsAre("MMIO.Read32(FD000000h) -> 0h"));
}

// A port that does not decode or a stopped timer: one value however far the
// clock runs, still counted and injectable under the port's name, wherever
// the timer sits.
TEST_F(MachineTest, StuckPmTimerReadsItsValueWhileTheClockRuns) {
  machine_.SetPmTimer(0x608, 0x123456);
  machine_.SetPmTimerStuck(0xFFFFFFFF);
  faults_.FailAt("IO.In32(608h)", 3, 0xDFC);

  EXPECT_EQ(machine_.IoRead(0x608, 4), 0xFFFFFFFFu);
  machine_.Advance(1'000'000'000'000);
  EXPECT_EQ(machine_.IoRead(0x608, 4), 0xFFFFFFFFu);
  EXPECT_EQ(machine_.IoRead(0x608, 4), 0xDFCu);

  EXPECT_EQ(machine_.PmTimerReads(), 3u);
  EXPECT_THAT(trace_.Entries(), ElementsAre());
  EXPECT_TRUE(violations_.Empty());

  sim::Board B;
  std::string Error;
  ASSERT_TRUE(sim::ParseBoard(R"({ "cpu": { "pm_timer_stuck": "0xFFFFFFFF" } })", &B, &Error)) << Error;
  EXPECT_EQ(B.PmTimerStuck, 0xFFFFFFFFu);
}

TEST_F(MachineTest, InjectedReadReplacesTheValueUnderItsTraceName) {
  machine_.SetCf8(0x80000818);
  faults_.FailAt("IO.In32(CF8h)", 2, 0x1234);

  EXPECT_EQ(machine_.IoRead(0xCF8, 4), 0x80000818u);
  EXPECT_EQ(machine_.IoRead(0xCF8, 4), 0x1234u);

  EXPECT_THAT(trace_.Entries(), ElementsAre("IO.In32(CF8h) -> 80000818h", "IO.In32(CF8h) -> 1234h"));
}

}  // namespace
