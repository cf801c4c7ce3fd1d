// The board display flag from the gate pad (row 13) and the four display
// strap pads (rows 1 to 4) of the board GPIO input table.
#include "display/board_display_flag.h"

#include "hw/gpio_pads.h"
#include "sim/driver_state.h"
#include "sim/pch_gpio.h"
#include "tests/notebook_fixture.h"

namespace {

using ::testing::ElementsAreArray;
using sim::Board;
using sim::Hex;

// On series 1: the gate pad is pad 21 of group 3, the straps pads 0 to 3.
constexpr GpioPad kGatePad = 0x01030015;
constexpr GpioPad kStrapPads[4] = {0x01030000, 0x01030001, 0x01030002, 0x01030003};
constexpr uint32_t kGateAddress = 0xFDAE0568;
constexpr uint32_t kStrapAddresses[4] = {0xFDAE04C0, 0xFDAE04C8, 0xFDAE04D0, 0xFDAE04D8};
constexpr uint32_t kBoardIdAddresses[4] = {0xFDAE0648, 0xFDAE0650, 0xFDAE0658, 0xFDAE0660};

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
    sim::SetBoardIdStraps(B, 6);
    B.GpioPads[kGatePad] = C.Gate;
    for (int i = 0; i < 4; ++i) B.GpioPads[kStrapPads[i]] = C.Straps[i];
    Create(B);
    sim::ResetDriverState();

    EXPECT_EQ(BoardDisplayFlag(), C.Flag);

    // Board ID straps with the mask read, then each input pad's dword 0 for
    // its configuration and, when it is a readable input, once more for the level.
    std::vector<std::string> Expected = {"MMIO.Read16(E00F8002h) -> A143h"};
    for (int i = 0; i < 4; ++i) {
      Expected.push_back("MMIO.Read32(" + Hex(kBoardIdAddresses[i]) + ") -> " + Hex(i == 1 || i == 2 ? kHigh : kLow));
    }
    auto Input = [&](uint32_t Address, uint32_t Dw0) {
      Expected.push_back("MMIO.Read32(" + Hex(Address) + ") -> " + Hex(Dw0));
      if (Dw0 == kLow || Dw0 == kHigh) Expected.push_back(Expected.back());
    };
    Input(kGateAddress, C.Gate);
    for (int i = 0; i < C.StrapsRead; ++i) Input(kStrapAddresses[i], C.Straps[i]);
    EXPECT_THAT(Calls({"MMIO."}), ElementsAreArray(Expected));
  }
}

// The table's pads carry the series 1 tag, so on any other chipset none of
// them can be read and the flag stays clear.
TEST_F(BoardDisplayFlagTest, FlagIsClearWhenThePadsCannotBeReadOnThisChipset) {
  const struct {
    uint16_t LpcId;
    uint8_t Series;
    std::vector<std::string> Reads;
  } Cases[] = {
      {0x9D48, 2,
       {"MMIO.Read16(E00F8002h) -> 9D48h", "MMIO.Read32(FDAC0460h) -> 44000100h", "MMIO.Read32(FDAC0468h) -> 44000100h",
        "MMIO.Read32(FDAC0470h) -> 44000100h", "MMIO.Read32(FDAC0478h) -> 44000100h"}},
      {0xA14C, 1, std::vector<std::string>(5, "MMIO.Read16(E00F8002h) -> A14Ch")},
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
    EXPECT_THAT(Calls({"MMIO."}), ElementsAreArray(C.Reads));
  }
}

}  // namespace
