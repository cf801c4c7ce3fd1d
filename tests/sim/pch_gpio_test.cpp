// The simulated PCH GPIO communities serve only what the chipset has: a
// 32-bit access to a pad's configuration dword 0, and writes only when a
// test allows them.
#include "sim/pch_gpio.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "hw/board_profile.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class PchGpioTest : public ::testing::Test {
 protected:
  void Map(uint8_t Series) {
    gpio_ = std::make_unique<sim::PchGpio>(Series, 0xFD000000);
    machine_.MapMmioDevice("the GPIO window", 0xFD000000, sim::PchGpio::kWindowSize, gpio_.get());
  }

  // These three come before machine_ because its constructor takes them.
  sim::Trace trace_;
  sim::Violations violations_;
  sim::Faults faults_;
  sim::Machine machine_{trace_, violations_, faults_};
  std::unique_ptr<sim::PchGpio> gpio_;
};

// The low half of a pad number is the index in its group and the byte above it is the group. Pads
// are 8 bytes apart, so pad 0xC of group 5 lies at 0x5E8 + 0xC * 8 = 0x648.
TEST_F(PchGpioTest, PadsLieWhereTheirSeriesPutsThem) {
  Map(1);
  ASSERT_TRUE(gpio_->SetPadDw0(0x0105000C, 0x44000102));
  ASSERT_TRUE(gpio_->SetPadDw0(0x00050000, 0x11111111));  // the tag does not matter

  EXPECT_EQ(machine_.MmioRead(0xFDAE0648, 4), 0x44000102u);
  EXPECT_EQ(machine_.MmioRead(0xFDAE05E8, 4), 0x11111111u);
  EXPECT_EQ(machine_.MmioRead(0xFDAD0458, 4), sim::PchGpio::kUnconfiguredPad);  // last pad of the last group
  // Two ways for a pad not to exist: an index past the end of group 4, and a group after the last
  // one, 9.
  EXPECT_FALSE(gpio_->HasPad(0x0104000D));
  EXPECT_FALSE(gpio_->HasPad(0x010A0000));
  EXPECT_THAT(violations_.List(), IsEmpty());
}

// The all-ones value is as wide as the access, so a 16-bit read gives 0xFFFF. The width is checked
// even at a valid pad address.
TEST_F(PchGpioTest, EverythingButDword0OfAPadIsAViolationAndReadsAllOnes) {
  Map(1);
  EXPECT_EQ(machine_.MmioRead(0xFDAE064C, 4), 0xFFFFFFFFu);  // dword 1
  EXPECT_EQ(machine_.MmioRead(0xFDAE0648, 2), 0xFFFFu);
  EXPECT_EQ(machine_.MmioRead(0xFDAD0460, 4), 0xFFFFFFFFu);  // past group 9
  EXPECT_EQ(machine_.MmioRead(0xFDB00400, 4), 0xFFFFFFFFu);  // no such community
  machine_.MmioWrite(0xFDAE0648, 4, 0);                       // writes not allowed

  // The refused write was dropped, so the pad still holds its initial value.
  EXPECT_EQ(gpio_->PadDw0(0x0105000C), sim::PchGpio::kUnconfiguredPad);
  EXPECT_THAT(violations_.List(),
              ElementsAre("MMIO.Read32(FDAE064Ch): no pad configuration dword 0 at this address",
                          "MMIO.Read16(FDAE0648h): pad configuration registers take 32-bit accesses only",
                          "MMIO.Read32(FDAD0460h): no pad configuration dword 0 at this address",
                          "MMIO.Read32(FDB00400h): no pad configuration dword 0 at this address",
                          "MMIO.Write32(FDAE0648h, 0h): pad configuration written: the board's pads are not "
                          "the driver's to change"));
}

// Series 2 puts the same pad at 0xFDAC0460, where series 1 has it at 0xFDAE0648.
TEST_F(PchGpioTest, AllowedWriteLandsButTheReceiveStateFollowsThePin) {
  Map(2);
  gpio_->AllowWrites(true);
  ASSERT_TRUE(gpio_->SetPadDw0(0x0105000C, 0x44000102));

  machine_.MmioWrite(0xFDAC0460, 4, 0x00000400);

  // Bit 1 is the receive state and keeps its stored value; everything else comes from the write.
  // So 0x44000102 overwritten with 0x400 becomes 0x402.
  EXPECT_EQ(gpio_->PadDw0(0x0105000C), 0x00000402u);
  EXPECT_THAT(violations_.List(), IsEmpty());
}

TEST(PchGpioBoardFile, GpioKeysGiveSeriesStrapsAndPadsAndRefuseAPadTheSeriesLacks) {
  sim::Board B;
  std::string Error;
  ASSERT_TRUE(sim::ParseBoard(R"({ "gpio": { "series": 2, "board_id": 9,
                                             "pads": { "0x0105000D": "0x00000400", "0x01060007": "0x44000102" } } })",
                              &B, &Error))
      << Error;

  EXPECT_EQ(B.GpioSeries, 2);
  // The board profile's straps (0105000Ch-0105000Fh on the notebook) as
  // inputs giving 9, high, low, low, high; then the pads listed.
  std::map<uint32_t, uint32_t> Pads;
  for (uint32_t Bit = 0; Bit < 4; ++Bit) {
    Pads[board::kBoardIdStrapPads.Pads[Bit]] = (9 >> Bit) & 1 ? 0x44000102 : 0x44000100;
  }
  Pads[0x0105000D] = 0x00000400;
  Pads[0x01060007] = 0x44000102;
  EXPECT_EQ(B.GpioPads, Pads);
  EXPECT_FALSE(sim::ParseBoard(R"({ "gpio": { "series": 2, "pads": { "0x01060008": "0x0" } } })", &B, &Error));
  EXPECT_EQ(Error, "board: gpio.pads.0x01060008: \"0x01060008\": no such pad in GPIO series 2");
}

}  // namespace
