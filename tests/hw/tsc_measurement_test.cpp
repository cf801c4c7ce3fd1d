// MeasureTscFrequency against the simulated machine's clock: the TSC ticks
// while the ACPI PM timer counts 3579 ticks (about 1 ms), times 1000; and the
// limit on the wait for a timer that does not count.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "driver/startup_services.h"
#include "hw/board_profile.h"
#include "sim/machine.h"

namespace {

using ::testing::ElementsAre;
using sim::Machine;

constexpr uint32_t kPmTimerMask = 0x00FFFFFF;
// The wait: 3579 PM timer ticks, about 1 ms at 3.579545 MHz.
constexpr uint32_t kTicksToWait = 3579;
// The wait lasts about 1 ms, or 2^32 TSC ticks (under 4.3 s at 1 GHz and
// up) on a timer that does not count; one that misses its end stops the
// program after this much simulated time instead of hanging it.
constexpr uint64_t kWaitLimitPs = 100'000'000'000'000;
constexpr uint64_t kPollPs = Machine::kIoAccessPs + Machine::kPausePs;

// The measurement replayed on the machine's clock model, starting at StartPs:
// one timer read for the start value, RDTSC, then timer reads spaced by one
// read and one pause.
class Timeline {
 public:
  Timeline(const Machine& M, uint64_t StartPs) : machine_(M), start_ps_(StartPs) {}

  uint64_t PollPs(uint64_t Poll) const { return start_ps_ + Machine::kIoAccessPs + Poll * kPollPs; }

  // Counted from the start reading; the wait is far shorter than a wrap of
  // the 24-bit counter.
  uint32_t TicksAtPoll(uint64_t Poll) const {
    return (machine_.PmTimerAt(PollPs(Poll)) - machine_.PmTimerAt(start_ps_)) & kPmTimerMask;
  }

  uint64_t FirstPollPastTarget() const {
    uint64_t Poll = 0;
    while (TicksAtPoll(Poll) <= kTicksToWait) ++Poll;
    return Poll;
  }

  // The TSC from just after the start read to just after the poll's read.
  uint64_t TscTicksAtPoll(uint64_t Poll) const {
    return machine_.TscAt(PollPs(Poll) + Machine::kIoAccessPs) - machine_.TscAt(start_ps_ + Machine::kIoAccessPs);
  }

  uint64_t FrequencyEndingAtPoll(uint64_t Poll) const { return TscTicksAtPoll(Poll) * 1000; }

  // The first poll after which more than the limit of TSC ticks has passed;
  // the search starts two polls short of the limit.
  uint64_t FirstPollPastWaitLimit() const {
    uint64_t Poll = kPmTimerWaitLimitTscTicks / (machine_.TscAt(kPollPs) + 1) - 2;
    while (TscTicksAtPoll(Poll) <= kPmTimerWaitLimitTscTicks) ++Poll;
    return Poll;
  }

 private:
  const Machine& machine_;
  uint64_t start_ps_;
};

// One simulated machine, attached to the hardware primitives while it lives.
struct AttachedMachine {
  explicit AttachedMachine(uint32_t TimerStart) {
    Hardware.SetPmTimer(board::kAcpiPmTimerPort, TimerStart);
    hw::AttachHostBus(&Hardware);
  }
  ~AttachedMachine() {
    hw::AttachHostBus(nullptr);
    EXPECT_THAT(Violations.List(), ElementsAre());
  }

  uint64_t Measure() {
    uint64_t Frequency = 0;
    EXPECT_EQ(MeasureAllowingTimeout(&Frequency), EFI_SUCCESS);
    return Frequency;
  }

  EFI_STATUS MeasureAllowingTimeout(uint64_t* Frequency) {
    Hardware.SetClockLimit(Hardware.NowPs() + kWaitLimitPs);
    return MeasureTscFrequency(Frequency);
  }

  // The Nth read of the PM timer port returns Reading; the first read is the
  // start value, the second the first poll.
  void InjectTimerRead(unsigned Nth, uint32_t Reading) {
    Faults.FailAt("IO.In32(" + sim::Hex(board::kAcpiPmTimerPort) + ")", Nth, Reading);
  }

  // The wait ended, or gave up, at the given poll: one timer read per poll
  // after the start read; a look at the TSC and a pause after every poll
  // that did not end it (the look, but no pause, after one that gave up);
  // an RDTSC at the start and, after a reading past Target, one at the end;
  // and nothing traced, so the interrupt flag was left alone.
  void ExpectEndedAtPoll(uint64_t Poll) const {
    EXPECT_EQ(Hardware.PmTimerReads(), Poll + 2);
    EXPECT_EQ(Hardware.Pauses(), Poll);
    EXPECT_EQ(Hardware.TscReads(), Poll + 2);
    EXPECT_THAT(Trace.Entries(), ElementsAre());
  }

  sim::Trace Trace;
  sim::Violations Violations;
  sim::Faults Faults;
  sim::Machine Hardware{Trace, Violations, Faults};
};

TEST(TscMeasurementTest, ResultIsTscTicksUntilTheFirstReadingPastTargetTimesThousand) {
  struct Case {
    const char* Name;
    uint32_t TimerStart;
  };
  const Case Cases[] = {
      {"no wrap", 0x000000},
      {"Target 1000DEBh: the counter wraps during the wait", 0xFFFFF0},
      {"Target FFFFFFh: the wait ends on the first reading after the wrap", 0xFFF204},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    AttachedMachine Board(C.TimerStart);
    const Timeline Expected(Board.Hardware, Board.Hardware.NowPs());
    const uint64_t LastPoll = Expected.FirstPollPastTarget();

    EXPECT_EQ(Board.Measure(), Expected.FrequencyEndingAtPoll(LastPoll));

    Board.ExpectEndedAtPoll(LastPoll);
  }
}

TEST(TscMeasurementTest, WaitEndsOnlyOnAReadingPastTargetAlsoAcrossTheWrap) {
  struct Case {
    const char* Name;
    uint32_t TimerStart;
    uint32_t FirstPollReading;
    bool EndsAtFirstPoll;
  };
  const Case Cases[] = {
      {"equal to Target DFBh", 0x000000, 0x000DFB, false},
      {"one past Target DFBh", 0x000000, 0x000DFC, true},
      {"before the wrap, above the low 24 bits of Target 1000DEBh", 0xFFFFF0, 0xFFFFFF, false},
      {"after the wrap, equal to Target 1000DEBh", 0xFFFFF0, 0x000DEB, false},
      {"after the wrap, one past Target 1000DEBh", 0xFFFFF0, 0x000DEC, true},
      // Target - reading = 800FFFh: of bits 12 to 31 only bit 23 is set, so
      // the test of any other bit takes this reading for one short of Target.
      {"after the wrap, 7FF001h past Target 1000DEBh", 0xFFFFF0, 0x7FFDEC, true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    AttachedMachine Board(C.TimerStart);
    Board.InjectTimerRead(2, C.FirstPollReading);
    const Timeline Expected(Board.Hardware, Board.Hardware.NowPs());
    // Without the injected reading the clock would not have reached Target
    // at the first poll, so ending there can only come from that reading.
    ASSERT_GT(Expected.FirstPollPastTarget(), 0u);
    const uint64_t LastPoll = C.EndsAtFirstPoll ? 0 : Expected.FirstPollPastTarget();

    EXPECT_EQ(Board.Measure(), Expected.FrequencyEndingAtPoll(LastPoll));

    Board.ExpectEndedAtPoll(LastPoll);
  }
}

TEST(TscMeasurementTest, MeasuredFrequencyIsWithinATenthOfAPercentOfTheTsc) {
  struct Case {
    uint64_t TscHz;
    uint64_t ClockAtStartPs;  // where within a PM timer tick the measurement begins
  };
  const Case Cases[] = {
      {1'000'000'000, 0},
      {2'400'000'000, 123'456'789},
      {3'600'000'000, 279'000},
      {4'900'000'000, 1'000'000'000'000},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.TscHz);
    AttachedMachine Board(0x123456);
    Board.Hardware.SetTscFrequency(C.TscHz);
    Board.Hardware.Advance(C.ClockAtStartPs);

    const uint64_t Measured = Board.Measure();

    EXPECT_NEAR(static_cast<double>(Measured), static_cast<double>(C.TscHz), C.TscHz / 1000.0);
  }
}

// A port that does not decode, or a timer that stopped, never passes Target:
// the wait gives up at the first poll at which more than 2^32 TSC ticks have
// passed since the start, and no frequency comes out.
TEST(TscMeasurementTest, TimerThatDoesNotCountEndsTheWaitAfterTheTscLimit) {
  struct Case {
    const char* Name;
    uint32_t Reading;
    uint64_t TscHz;
  };
  const Case Cases[] = {
      {"port does not decode: Target DFAh after the 32-bit wrap", 0xFFFFFFFF, 2'400'000'000},
      {"count frozen", 0x3A5C10, 4'900'000'000},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    AttachedMachine Board(0);
    Board.Hardware.SetPmTimerStuck(C.Reading);
    Board.Hardware.SetTscFrequency(C.TscHz);
    const Timeline Expected(Board.Hardware, Board.Hardware.NowPs());
    uint64_t Frequency = 0x5A5A5A5A5A5A5A5Aull;

    EXPECT_EQ(Board.MeasureAllowingTimeout(&Frequency), EFI_TIMEOUT);

    EXPECT_EQ(Frequency, 0x5A5A5A5A5A5A5A5Aull);  // nothing written
    Board.ExpectEndedAtPoll(Expected.FirstPollPastWaitLimit());
    // 2^32 TSC ticks of simulated time: 1.79 s at 2.4 GHz, 0.88 s at 4.9 GHz.
    EXPECT_NEAR(static_cast<double>(Board.Hardware.NowPs()), 4294967296.0 / C.TscHz * 1e12, 2.0 * kPollPs);
  }
}

// Near the limit: a timer that passes Target at the last poll within 2^32 TSC
// ticks still gives a frequency; one that would pass it only after the first
// poll past the limit is given up at that poll.
TEST(TscMeasurementTest, WaitLimitEndsOnlyTheWaitsThatRunPastIt) {
  struct Case {
    const char* Name;
    int64_t PastTargetAtPoll;  // counted from the first poll past the limit
    EFI_STATUS Status;
    int64_t LastPoll;
  };
  const Case Cases[] = {
      {"past Target at the last poll within the limit", -1, EFI_SUCCESS, -1},
      {"past Target only at the poll after the first one past the limit", 1, EFI_TIMEOUT, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    AttachedMachine Board(0);
    Board.Hardware.SetPmTimerStuck(0x000000);
    Board.Hardware.SetTscFrequency(4'900'000'000);
    const Timeline Expected(Board.Hardware, Board.Hardware.NowPs());
    const uint64_t PastLimit = Expected.FirstPollPastWaitLimit();
    ASSERT_LE(Expected.TscTicksAtPoll(PastLimit - 1), kPmTimerWaitLimitTscTicks);
    ASSERT_GT(Expected.TscTicksAtPoll(PastLimit), kPmTimerWaitLimitTscTicks);
    Board.InjectTimerRead(static_cast<unsigned>(PastLimit + C.PastTargetAtPoll + 2), 0x000DFC);
    const uint64_t LastPoll = PastLimit + C.LastPoll;
    uint64_t Frequency = 0;

    EXPECT_EQ(Board.MeasureAllowingTimeout(&Frequency), C.Status);

    if (C.Status == EFI_SUCCESS) EXPECT_EQ(Frequency, Expected.FrequencyEndingAtPoll(LastPoll));
    Board.ExpectEndedAtPoll(LastPoll);
  }
}

}  // namespace
