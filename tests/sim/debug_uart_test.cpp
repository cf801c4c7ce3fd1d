// The simulated debug UART: strict about the two registers a polled writer
// may touch and the order it must touch them in, and what it receives taken
// apart into lines at CR LF.
#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <string>

#include "sim/debug_uart.h"
#include "sim/machine.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The expected violation texts below spell these ports out, 3F8h for the holding register and 3FDh
// for the line status, so another base here means rewriting those strings too.
constexpr uint16_t kBase = 0x3F8;
constexpr uint16_t kThr = kBase + sim::DebugUart::kTransmitHolding;
constexpr uint16_t kLsr = kBase + sim::DebugUart::kLineStatus;

class DebugUartModel : public testing::Test {
 protected:
  // Once per test: the machine keeps the device it maps.
  void Attach(sim::DebugUartState State) {
    // The device has to exist before it is mapped, because the machine gets a bare pointer while
    // uart_ keeps the ownership.
    uart_ = std::make_unique<sim::DebugUart>(kBase, State);
    machine_.MapIoDevice("the UART", kBase, sim::DebugUart::kRegisterCount, uart_.get());
  }
  // What a correct writer does for one byte.
  void Send(char Byte) {
    // Bit 20h says that the holding register is empty. The read that finds it set is also what
    // permits the write below, so a byte costs at least one read. Absent reads FFh and ends the
    // loop at once; NeverReady reads 00h and would keep it spinning, so tests of that state access
    // the ports directly.
    while ((machine_.IoRead(kLsr, 1) & 0x20) == 0) {
    }
    machine_.IoWrite(kThr, 1, static_cast<uint8_t>(Byte));
  }
  void Send(const std::string& Bytes) {
    for (const char Byte : Bytes) Send(Byte);
  }

  // The machine reports into these three, so they are declared, and therefore constructed, before
  // it.
  sim::Trace trace_;
  sim::Violations violations_;
  sim::Faults faults_;
  sim::Machine machine_{trace_, violations_, faults_};
  std::unique_ptr<sim::DebugUart> uart_;
};

TEST_F(DebugUartModel, APolledWriterGetsItsLinesWithoutTraceOrViolation) {
  Attach(sim::DebugUartState::Working);
  // 5 + 2 + 6 + 2 + 3 = 18 bytes, the 18 in the counts below. The last three have no CR LF after
  // them and so stay out of Lines().
  Send("first\r\nsecond\r\nthi");
  EXPECT_THAT(uart_->Lines(), ElementsAre("first", "second"));
  EXPECT_EQ(uart_->UnfinishedLine(), "thi");
  EXPECT_THAT(violations_.List(), IsEmpty());
  EXPECT_THAT(trace_.Entries(), IsEmpty());
  // Each byte after the first finds the holding register busy once.
  EXPECT_EQ(uart_->LineStatusReads(), 2 * 18u - 1);
  EXPECT_EQ(machine_.NowPs(), (uart_->LineStatusReads() + 18) * sim::Machine::kIoAccessPs);

  // An unfinished line is no violation while bytes may still come; Check is the call that reports
  // it.
  uart_->Check(violations_);
  EXPECT_THAT(violations_.List(), ElementsAre("debug UART: a line without its CR LF: \"thi\""));
}

TEST_F(DebugUartModel, AWorkingUartIsBusyForOneReadAfterEachByte) {
  Attach(sim::DebugUartState::Working);
  // 60h is holding register empty (20h) and transmitter empty (40h). Busy is counted in status
  // reads and not in clock time: the first read after a byte gives 00h, the next 60h again.
  EXPECT_EQ(machine_.IoRead(kLsr, 1), 0x60u);
  machine_.IoWrite(kThr, 1, 'a');
  EXPECT_EQ(machine_.IoRead(kLsr, 1), 0x00u);
  EXPECT_EQ(machine_.IoRead(kLsr, 1), 0x60u);
  EXPECT_THAT(violations_.List(), IsEmpty());
}

TEST_F(DebugUartModel, AnAbsentUartReadsAllOnes) {
  Attach(sim::DebugUartState::Absent);
  // FFh has bit 20h set, so a poll takes this port for a ready UART. Reading is allowed; the write
  // after it is what the misuse table below expects to be reported.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(machine_.IoRead(kLsr, 1), 0xFFu);
  EXPECT_THAT(violations_.List(), IsEmpty());
}

TEST_F(DebugUartModel, AStuckUartNeverEmptiesItsHoldingRegister) {
  Attach(sim::DebugUartState::NeverReady);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(machine_.IoRead(kLsr, 1), 0x00u);
  EXPECT_THAT(violations_.List(), IsEmpty());
}

// Access goes straight to the machine's ports instead of through Send, whose polling would hide
// the misuse. Violation is the full text and the one report the access may cause.
struct MisuseCase {
  const char* Name;
  sim::DebugUartState State;
  std::function<void(sim::Machine&)> Access;
  std::string Violation;
};

void PrintTo(const MisuseCase& Case, std::ostream* Out) { *Out << Case.Name; }

const MisuseCase kMisuseCases[] = {
    {"reads the receive buffer", sim::DebugUartState::Working, [](sim::Machine& M) { M.IoRead(kThr, 1); },
     "IO.In8(3F8h): the debug UART's writer reads the line status register only"},
    {"writes the line control register", sim::DebugUartState::Working,
     [](sim::Machine& M) { M.IoWrite(kBase + 3, 1, 0x80); },
     "IO.Out8(3FBh, 80h): the debug UART's writer writes the transmit holding register only"},
    {"reads LSR 16 bits wide", sim::DebugUartState::Working, [](sim::Machine& M) { M.IoRead(kLsr, 2); },
     "IO.In16(3FDh): the UART's registers take 8-bit accesses only"},
    {"writes without reading LSR", sim::DebugUartState::Working, [](sim::Machine& M) { M.IoWrite(kThr, 1, 'a'); },
     "IO.Out8(3F8h, 61h): written without a read of LSR saying the holding register is empty"},
    {"writes twice after one read", sim::DebugUartState::Working,
     [](sim::Machine& M) {
       M.IoRead(kLsr, 1);
       M.IoWrite(kThr, 1, 'a');
       M.IoWrite(kThr, 1, 'b');
     },
     "IO.Out8(3F8h, 62h): written without a read of LSR saying the holding register is empty"},
    {"writes while the holding register is busy", sim::DebugUartState::Working,
     [](sim::Machine& M) {
       M.IoRead(kLsr, 1);
       M.IoWrite(kThr, 1, 'a');
       // Reads 00h because 'a' has just been written: a fresh read does not help unless it says
       // empty.
       M.IoRead(kLsr, 1);
       M.IoWrite(kThr, 1, 'b');
     },
     "IO.Out8(3F8h, 62h): written without a read of LSR saying the holding register is empty"},
    {"writes to a stuck UART", sim::DebugUartState::NeverReady,
     [](sim::Machine& M) {
       M.IoRead(kLsr, 1);
       M.IoWrite(kThr, 1, 'a');
     },
     "IO.Out8(3F8h, 61h): written without a read of LSR saying the holding register is empty"},
    {"writes where nothing decodes", sim::DebugUartState::Absent,
     [](sim::Machine& M) {
       // FFh would pass as empty if bit 20h alone were looked at; the model tells this case apart
       // and reports it with its own text.
       M.IoRead(kLsr, 1);
       M.IoWrite(kThr, 1, 'a');
     },
     "IO.Out8(3F8h, 61h): written to a UART whose LSR read FFh: nothing decodes the port"},
};

class DebugUartMisuse : public DebugUartModel, public testing::WithParamInterface<MisuseCase> {};

TEST_P(DebugUartMisuse, IsAViolation) {
  Attach(GetParam().State);
  GetParam().Access(machine_);
  EXPECT_THAT(violations_.List(), ElementsAre(GetParam().Violation));
  EXPECT_THAT(uart_->Lines(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DebugUartMisuse, testing::ValuesIn(kMisuseCases));

struct LineEndCase {
  const char* Name;
  std::string Bytes;
  std::string Violation;
};

void PrintTo(const LineEndCase& Case, std::ostream* Out) { *Out << Case.Name; }

class DebugUartLineEnd : public DebugUartModel, public testing::WithParamInterface<LineEndCase> {};

TEST_P(DebugUartLineEnd, IsAViolation) {
  Attach(sim::DebugUartState::Working);
  Send(GetParam().Bytes);
  EXPECT_THAT(violations_.List(), ElementsAre(GetParam().Violation));
}

// The report names the byte at which the rule is broken. For a CR alone that is the byte after it:
// the CR passes, and 'b', 62h, is refused.
INSTANTIATE_TEST_SUITE_P(Cases, DebugUartLineEnd,
                         testing::Values(LineEndCase{"LF alone", "a\n", "IO.Out8(3F8h, Ah): LF without the CR before it"},
                                         LineEndCase{"CR alone", "a\rb", "IO.Out8(3F8h, 62h): CR not followed by LF"},
                                         LineEndCase{"control byte", "a\x07", "IO.Out8(3F8h, 7h): a byte outside "
                                                                             "printable ASCII in a line"},
                                         LineEndCase{"byte above ASCII", "\xE9",
                                                     "IO.Out8(3F8h, E9h): a byte outside printable ASCII in a line"}));

}  // namespace
