// The board display flag from the gate pad (row 13) and the four display
// strap pads (rows 1 to 4) of the board GPIO input table.
#include "display/board_display_flag.h"

#include "hw/board_profile.h"
#include "hw/gpio_pads.h"
#include "sim/driver_state.h"
#include "sim/pch_gpio.h"
#include "tests/board_addresses.h"
#include "tests/notebook_fixture.h"

namespace {

using ::testing::ElementsAreArray;
using sim::Board;
using sim::Hex;

// The board profile's pads for board 6 (on the notebook: the gate pad is pad
// 21 of group 3, the straps pads 0 to 3).
constexpr UINT8 kBoardId = 6;
constexpr GpioPad kGatePad = board::kBoardGpioInputTable.Rows[13].ForBoard[kBoardId].Pad;
constexpr GpioPad kStrapPads[4] = {board::kBoardGpioInputTable.Rows[1].ForBoard[kBoardId].Pad,
                                   board::kBoardGpioInputTable.Rows[2].ForBoard[kBoardId].Pad,
                                   board::kBoardGpioInputTable.Rows[3].ForBoard[kBoardId].Pad,
                                   board::kBoardGpioInputTable.Rows[4].ForBoard[kBoardId].Pad};
const std::string kLpcDeviceIdRead = "MMIO.Read16(" + test::PciExpressHex(0, 31, 0, 0x02) + ") -> ";

// A pad's dword 0 as the simulated chipset places it.
std::string PadRead(sim::Notebook& N, GpioPad Pad, uint32_t Dw0) {
  return "MMIO.Read32(" + Hex(N.GetPchGpio().PadAddress(Pad).value_or(0)) + ") -> " + Hex(Dw0);
}

constexpr uint32_t kLow = sim::PchGpio::kInputPad;
constexpr uint32_t kHigh = sim::PchGpio::kInputPad | sim::PchGpio::kRxStateHigh;
constexpr uint32_t kInvertedHigh = kHigh | (1u << 23);  // not readable as an input
constexpr uint32_t kOutputLow = 0x44000000;            // transmit enabled: not readable

class BoardDisplayFlagTest : public test::NotebookTest {};

TEST_F(BoardDisplayFlagTest, GateLowAndNotAllStrapsHighSetsTheFlag) {
  const struct {
    const char* Name;
    uint32_t Gate;
    uint32_t Straps[4];
    BOOLEAN Flag;
    int StrapsRead;  // strap pads read, in row order
  } Cases[] = {
      {"high, high, low, high", kLow, {kHigh, kHigh, kLow, kHigh}, TRUE, 4},
      {"all high", kLow, {kHigh, kHigh, kHigh, kHigh}, FALSE, 4},
      {"all low", kLow, {kLow, kLow, kLow, kLow}, TRUE, 4},
      {"gate high", kHigh, {kLow, kLow, kLow, kLow}, FALSE, 0},
      {"gate high, all straps high", kHigh, {kHigh, kHigh, kHigh, kHigh}, FALSE, 0},
      {"gate unreadable", kOutputLow, {kLow, kLow, kLow, kLow}, FALSE, 0},
      {"gate inverted", kInvertedHigh, {kLow, kLow, kLow, kLow}, FALSE, 0},
      // A strap that cannot be read ends the reading with the rest counted low.
      {"second strap unreadable", kLow, {kHigh, kInvertedHigh, kHigh, kHigh}, TRUE, 2},
      {"last strap unreadable", kLow, {kHigh, kHigh, kHigh, kOutputLow}, TRUE, 4},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Board B = sim::DefaultBoard();
    sim::SetLpcDeviceId(B, 0xA143);
    B.GpioSeries = 1;
    sim::SetBoardIdStraps(B, kBoardId);
    B.GpioPads[kGatePad] = C.Gate;
    for (int i = 0; i < 4; ++i) B.GpioPads[kStrapPads[i]] = C.Straps[i];
    Create(B);
    sim::ResetDriverState();

    EXPECT_EQ(BoardDisplayFlag(), C.Flag);

    // Board ID straps with the mask read, then each input pad's dword 0 for
    // its configuration and, when it is a readable input, once more for the level.
    std::vector<std::string> Expected = {kLpcDeviceIdRead + "A143h"};
    for (int i = 0; i < 4; ++i) {
      Expected.push_back(PadRead(N(), board::kBoardIdStrapPads.Pads[i], i == 1 || i == 2 ? kHigh : kLow));
    }
    auto Input = [&](GpioPad Pad, uint32_t Dw0) {
      Expected.push_back(PadRead(N(), Pad, Dw0));
      if (Dw0 == kLow || Dw0 == kHigh) Expected.push_back(Expected.back());
    };
    Input(kGatePad, C.Gate);
    for (int i = 0; i < C.StrapsRead; ++i) Input(kStrapPads[i], C.Straps[i]);
    EXPECT_THAT(Calls({"MMIO."}), ElementsAreArray(Expected));
  }
}

// The table's pads carry the series 1 tag, so on any other chipset none of
// them can be read and the flag stays clear.
TEST_F(BoardDisplayFlagTest, FlagIsClearWhenThePadsCannotBeReadOnThisChipset) {
  // Series 2 reads the board ID straps where its own group layout places
  // them, then refuses the series 1 pads unread.
  const struct {
    uint16_t LpcId;
    uint8_t Series;
    bool StrapsRead;
  } Cases[] = {
      {0x9D48, 2, true},
      {0xA14C, 1, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(Hex(C.LpcId));
    Board B = sim::DefaultBoard();
    sim::SetLpcDeviceId(B, C.LpcId);
    B.GpioSeries = C.Series;
    sim::SetBoardIdStraps(B, 0);
    B.GpioPads[kGatePad] = kLow;
    for (GpioPad Pad : kStrapPads) B.GpioPads[Pad] = kLow;
    Create(B);
    sim::ResetDriverState();

    EXPECT_EQ(BoardDisplayFlag(), FALSE);
    std::vector<std::string> Reads = {kLpcDeviceIdRead + Hex(C.LpcId)};
    for (const GpioPad Pad : board::kBoardIdStrapPads.Pads) {
      Reads.push_back(C.StrapsRead ? PadRead(N(), Pad, kLow) : Reads.front());
    }
    EXPECT_THAT(Calls({"MMIO."}), ElementsAreArray(Reads));
  }
}

}  // namespace
