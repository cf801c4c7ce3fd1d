// PCH GPIO pad access on the simulated chipset: series detection, the pad
// register addresses of both series, the range checks, the configuration
// codes, input levels and the board ID straps.
#include "hw/gpio_pads.h"

#include "hw/board_id.h"
#include "hw/board_profile.h"
#include "hw/pch_series.h"
#include "sim/driver_state.h"
#include "sim/pch_gpio.h"
#include "tests/board_addresses.h"
#include "tests/notebook_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using sim::Board;
using sim::Hex;

constexpr uint16_t kSeries1LpcId = 0xA143;
constexpr uint16_t kSeries2LpcId = 0x9D48;
constexpr uint16_t kUnknownLpcId = 0x9D84;
constexpr uint32_t kUntouched = 0x5A5A5A5A;
const std::string kLpcIdRead = "MMIO.Read16(" + test::PciExpressHex(0, 31, 0, 0x02) + ") -> ";

// The two arguments are independent: the LPC ID is what the driver detects the series from, while
// GpioSeries sets which pad layout the simulated board has. Some tests make them disagree on
// purpose.
Board PchBoard(uint16_t LpcDeviceId, uint8_t GpioSeries) {
  Board B = sim::DefaultBoard();
  sim::SetLpcDeviceId(B, LpcDeviceId);
  B.GpioSeries = GpioSeries;
  return B;
}

class GpioTest : public test::NotebookTest {
 protected:
  // The driver's module values start as in a freshly loaded image.
  void Start(const Board& B) {
    Create(B);
    sim::ResetDriverState();
  }
  // Starts on a board whose series is already detected, with an empty trace.
  void StartDetected(const Board& B) {
    Start(B);
    ASSERT_NE(DetectPchSeries(), kPchSeriesUndetermined);
    N().GetTrace().Clear();
  }
  std::vector<std::string> Mmio() { return Calls({"MMIO."}); }
};

// The refused IDs sit right beside accepted ones: A13Fh and A152h lie just outside the series 1
// IDs, A14Ch lies between two of them, and 9D44h, 9D45h and 9D47h fall in the gaps of series 2. A
// plain range comparison would therefore fail here.
TEST_F(GpioTest, SeriesFollowsTheLpcDeviceIdAndOnlyAKnownSeriesIsKept) {
  const struct {
    uint16_t DeviceId;
    uint8_t Series;
  } Cases[] = {
      {0xA140, 1}, {0xA143, 1}, {0xA14B, 1}, {0xA14D, 1}, {0xA151, 1}, {0xA14C, 3}, {0xA13F, 3}, {0xA152, 3},
      {0x9D40, 2}, {0x9D41, 2}, {0x9D42, 2}, {0x9D43, 2}, {0x9D46, 2}, {0x9D48, 2}, {0x9D44, 3}, {0x9D45, 3},
      {0x9D47, 3}, {0x9D84, 3}, {0x0000, 3},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(Hex(C.DeviceId));
    Start(PchBoard(C.DeviceId, 0));

    EXPECT_EQ(DetectPchSeries(), C.Series);
    // The second call tells a kept result from a repeated detection: the value is the same, and
    // only the number of ID reads differs.
    EXPECT_EQ(DetectPchSeries(), C.Series);

    const std::string Read = kLpcIdRead + Hex(C.DeviceId);
    if (C.Series == kPchSeriesUndetermined) {
      // An undetermined result is not kept, so each of the two calls reads the ID again.
      EXPECT_THAT(Mmio(), ElementsAre(Read, Read));
    } else {
      EXPECT_THAT(Mmio(), ElementsAre(Read));
    }
  }
}

// A read from the missing bridge gives all ones, and FFFFh belongs to no series. The simulated
// pads are still those of series 1, so the result comes from the ID alone.
TEST_F(GpioTest, AbsentLpcBridgeLeavesTheSeriesUndetermined) {
  Board B = PchBoard(kSeries1LpcId, 1);
  sim::RemovePci(B, {0, 31, 0});
  Start(B);

  EXPECT_EQ(DetectPchSeries(), kPchSeriesUndetermined);
  EXPECT_THAT(Mmio(), ElementsAre(kLpcIdRead + "FFFFh"));
}

// Offsets in the PCH private configuration window (FD000000h on the
// notebook) worked out by hand from the group tables: port ID shl 16 | (pad
// configuration base + 8 × pad).
struct PadAddressCase {
  uint8_t Series;
  GpioPad Pad;
  uint32_t Offset;
};

TEST_F(GpioTest, PadDword0LiesAtItsGroupsPortAndBase) {
  const PadAddressCase Cases[] = {
      {1, 0x0105000C, 0xAE0648}, {1, 0x01030008, 0xAE0500}, {1, 0x0103000A, 0xAE0510},
      {1, 0x01000000, 0xAF0400}, {1, 0x01010017, 0xAF0578}, {1, 0x0104000C, 0xAE05E0},
      {1, 0x01070017, 0xAE0820}, {1, 0x0108000A, 0xAC0450}, {1, 0x0109000B, 0xAD0458},
      // The series tag is not looked at by the dword 0 access.
      {1, 0x0005000C, 0xAE0648}, {1, 0x0205000C, 0xAE0648}, {2, 0x0105000C, 0xAC0460},
      {2, 0x02050017, 0xAC04B8}, {2, 0x01040017, 0xAE0638}, {2, 0x01060007, 0xAC04F8},
      {2, 0x02070000, 0xAD0400},
  };
  for (const PadAddressCase& C : Cases) {
    SCOPED_TRACE("series " + std::to_string(C.Series) + " pad " + Hex(C.Pad));
    // A distinct value in every pad, so a wrong address cannot read it.
    const uint32_t Dw0 = 0x40000000u | (C.Offset & 0xFFFFF);
    Board B = PchBoard(C.Series == 1 ? kSeries1LpcId : kSeries2LpcId, C.Series);
    B.GpioPads[C.Pad] = Dw0;
    StartDetected(B);

    UINT32 Value = kUntouched;
    EXPECT_EQ(GpioPadDw0Access(C.Pad, 0xFFFFFFFF, FALSE, &Value), EFI_SUCCESS);

    EXPECT_EQ(Value, Dw0);
    EXPECT_THAT(Mmio(), ElementsAre("MMIO.Read32(" + test::PchPrivateHex(C.Offset) + ") -> " + Hex(Dw0)));
  }
}

TEST_F(GpioTest, ReadKeepsTheMaskedBitsAndWriteReplacesOnlyThem) {
  Board B = PchBoard(kSeries1LpcId, 1);
  B.GpioPads[0x0105000C] = 0x44000102;
  StartDetected(B);
  N().GetPchGpio().AllowWrites(true);

  UINT32 Value = kUntouched;
  EXPECT_EQ(GpioPadDw0Access(0x0105000C, 0x00000F02, FALSE, &Value), EFI_SUCCESS);
  EXPECT_EQ(Value, 0x00000102u);

  Value = 0xABCD1A55;
  EXPECT_EQ(GpioPadDw0Access(0x0105000C, 0x00000F00, TRUE, &Value), EFI_SUCCESS);
  EXPECT_EQ(Value, 0xABCD1A55u);

  const std::string Pad = test::PchPrivateHex(0xAE0648);
  EXPECT_THAT(Mmio(), ElementsAre("MMIO.Read32(" + Pad + ") -> 44000102h", "MMIO.Read32(" + Pad + ") -> 44000102h",
                                  "MMIO.Write32(" + Pad + ", 44000A02h)"));
  EXPECT_EQ(N().GetPchGpio().PadDw0(0x0105000C), 0x44000A02u);
}

// Pads outside the detected series' tables, and every pad while the series
// is unknown: refused before any pad register is touched.
TEST_F(GpioTest, PadsOutsideTheSeriesTablesAreRefusedWithoutAnAccess) {
  // Most pads here are the first ones past a limit, such as pad 0Dh of group 4 on series 1, whose
  // last pad 0Ch is accepted in the address test. FFh as group and FFFFh as pad number check
  // values far beyond the tables.
  const struct {
    uint16_t LpcId;
    uint8_t Series;
    GpioPad Pad;
  } Cases[] = {
      {kSeries1LpcId, 1, 0x01040010},  // group 4 has 13 pads on series 1
      {kSeries1LpcId, 1, 0x0104000D}, {kSeries1LpcId, 1, 0x0108000B}, {kSeries1LpcId, 1, 0x0109000C},
      {kSeries1LpcId, 1, 0x010A0000},  // series 1 has 10 groups
      {kSeries1LpcId, 1, 0x01FF0000}, {kSeries1LpcId, 1, 0x0100FFFF}, {kSeries1LpcId, 1, 0x01000018},
      {kSeries2LpcId, 2, 0x01080000},  // series 2 has 8 groups
      {kSeries2LpcId, 2, 0x01060008}, {kSeries2LpcId, 2, 0x0107000C}, {kSeries2LpcId, 2, 0x01050018},
      {kUnknownLpcId, 1, 0x0105000C},  // pads exist, but the driver cannot know where
      {0xA14C, 1, 0x01000000},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE("LPC " + Hex(C.LpcId) + " pad " + Hex(C.Pad));
    Start(PchBoard(C.LpcId, C.Series));
    // The result is ignored because the boards with an unknown ID rightly give an undetermined
    // series, which StartDetected would reject.
    DetectPchSeries();
    N().GetTrace().Clear();

    UINT32 Value = kUntouched;
    EXPECT_EQ(GpioPadDw0Access(C.Pad, 0xFFFFFFFF, FALSE, &Value), EFI_INVALID_PARAMETER);
    EXPECT_EQ(GpioPadDw0Access(C.Pad, 0xFFFFFFFF, TRUE, &Value), EFI_INVALID_PARAMETER);
    GpioPadConfig Config{0xEE, 0xEE};
    // The series 2 pads here carry tag 1, so this call would refuse them for the tag alone. The
    // group and pad limits of series 2 are tested by the two dword 0 calls above.
    EXPECT_EQ(ReadPadConfigCodes(C.Pad, &Config), EFI_INVALID_PARAMETER);
    UINT8 Level = 0xEE;
    // The input reader does not pass on EFI_INVALID_PARAMETER from the layer below; its callers
    // see EFI_UNSUPPORTED.
    EXPECT_EQ(GpioReadInput(&Level, C.Pad), EFI_UNSUPPORTED);

    EXPECT_EQ(Value, kUntouched);
    EXPECT_EQ(Config.PadModeCode, 0xEE);
    EXPECT_EQ(Level, 0xEE);
    // With a known series the list is empty. With an unknown one the calls may read the LPC ID
    // again, so that read is the only access let through.
    for (const std::string& Access : Mmio()) EXPECT_EQ(Access, kLpcIdRead + Hex(C.LpcId));
  }
}

// The group and pad numbers here are valid for the detected series, so the tag is the only ground
// for refusal. Tags 0 and FFh are refused like that of the other series, although the dword 0
// access accepts such pads.
TEST_F(GpioTest, ConfigurationCodesAreRefusedForAPadTaggedWithTheOtherSeries) {
  const struct {
    uint16_t LpcId;
    uint8_t Series;
    GpioPad Pad;
  } Cases[] = {
      {kSeries2LpcId, 2, 0x0105000C}, {kSeries2LpcId, 2, 0x01000000}, {kSeries2LpcId, 2, 0x0007000B},
      {kSeries1LpcId, 1, 0x0205000C}, {kSeries1LpcId, 1, 0x0005000C}, {kSeries1LpcId, 1, 0xFF05000C},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(Hex(C.Pad));
    StartDetected(PchBoard(C.LpcId, C.Series));

    GpioPadConfig Config{0xEE, 0xEE};
    EXPECT_EQ(ReadPadConfigCodes(C.Pad, &Config), EFI_INVALID_PARAMETER);
    UINT8 Level = 0xEE;
    EXPECT_EQ(GpioReadInput(&Level, C.Pad), EFI_UNSUPPORTED);

    EXPECT_EQ(Level, 0xEE);
    EXPECT_THAT(Mmio(), IsEmpty());
  }
}

TEST_F(GpioTest, ConfigurationCodesDecodeModeDirectionAndInversion) {
  const struct {
    uint32_t Dw0;
    uint8_t PadModeCode, DirectionCode;
  } Cases[] = {
      {0x44000100, 0x01, 0x0B},  // GPIO input
      {0x00000400, 0x03, 0x09},  // native 1, both directions enabled
      {0x00001C00, 0x0F, 0x09},  // native 7
      {0x00000800, 0x05, 0x09},  // native 2
      {0x00000200, 0x01, 0x0D},  // receive disabled
      {0x00800300, 0x01, 0x1F},  // both disabled, inverted
      {0x00000000, 0x01, 0x09},
      {0xFFFFFFFF, 0x0F, 0x1F},
      {0xFF7FE1FF, 0x01, 0x0B},  // transmit disabled, every unused bit set
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(Hex(C.Dw0));
    Board B = PchBoard(kSeries1LpcId, 1);
    B.GpioPads[0x01030008] = C.Dw0;
    StartDetected(B);

    GpioPadConfig Config{};
    EXPECT_EQ(ReadPadConfigCodes(0x01030008, &Config), EFI_SUCCESS);

    EXPECT_EQ(Config.PadModeCode, C.PadModeCode);
    EXPECT_EQ(Config.DirectionCode, C.DirectionCode);
    EXPECT_THAT(Mmio(), ElementsAre("MMIO.Read32(" + test::PchPrivateHex(0xAE0500) + ") -> " + Hex(C.Dw0)));
  }
}

TEST_F(GpioTest, InputLevelIsReadOnlyFromNonInvertedInputsInGpioOrNative1Mode) {
  const struct {
    const char* Name;
    uint32_t Dw0;
    EFI_STATUS Status;
    uint8_t Level;
  } Cases[] = {
      {"GPIO input low", 0x44000100, EFI_SUCCESS, 0},
      {"GPIO input high", 0x44000102, EFI_SUCCESS, 1},
      {"native 1 input high", 0x44000502, EFI_SUCCESS, 1},
      {"native 1 input low, output level set", 0x44000501, EFI_SUCCESS, 0},
      {"native 2", 0x44000902, EFI_UNSUPPORTED, 0xEE},
      {"inverted", 0x44800102, EFI_UNSUPPORTED, 0xEE},
      {"receive disabled", 0x44000302, EFI_UNSUPPORTED, 0xEE},
      {"transmit enabled", 0x44000002, EFI_UNSUPPORTED, 0xEE},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Board B = PchBoard(kSeries2LpcId, 2);
    B.GpioPads[0x02030002] = C.Dw0;
    StartDetected(B);

    UINT8 Level = 0xEE;
    EXPECT_EQ(GpioReadInput(&Level, 0x02030002), C.Status);

    EXPECT_EQ(Level, C.Level);
    const std::string Read = "MMIO.Read32(" + test::PchPrivateHex(0xAE04D0) + ") -> " + Hex(C.Dw0);
    if (C.Status == EFI_SUCCESS) {
      EXPECT_THAT(Mmio(), ElementsAre(Read, Read));
    } else {
      EXPECT_THAT(Mmio(), ElementsAre(Read));
    }
  }
}

TEST_F(GpioTest, UnsupportedReaderTouchesNothing) {
  StartDetected(PchBoard(kSeries1LpcId, 1));
  UINT8 Level = 0xEE;
  EXPECT_EQ(GpioUnsupported(&Level, 0x000000FF), EFI_UNSUPPORTED);
  EXPECT_EQ(Level, 0xEE);
  // The whole trace is checked, not just the MMIO part, so the LPC ID must not be read either.
  EXPECT_THAT(N().GetTrace().Entries(), IsEmpty());
}

TEST_F(GpioTest, BoardIdIsTheFourStrapLevelsWhateverThePadsConfiguration) {
  const struct {
    uint8_t Series;
    uint32_t Straps[4];  // dword 0 of the profile's strap pads (pads 12 to 15 of group 5 on the notebook)
    uint8_t BoardId;
  } Cases[] = {
      {1, {0x44000102, 0x44000100, 0x44000100, 0x44000102}, 9},
      {1, {0x44000100, 0x44000100, 0x44000100, 0x44000100}, 0},
      {1, {0x44000102, 0x44000102, 0x44000102, 0x44000102}, 15},
      {1, {0x00000000, 0x44000302, 0x00000000, 0x00000000}, 2},  // receive disabled: the level bit still counts
      {1, {0x44800002, 0x00001C00, 0xFFFFFFFF, 0x00000000}, 5},  // inverted output, native 7, all ones
      {2, {0x44000100, 0x44000102, 0x44000102, 0x44000100}, 6},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::to_string(C.BoardId) + " on series " + std::to_string(C.Series));
    Board B = PchBoard(C.Series == 1 ? kSeries1LpcId : kSeries2LpcId, C.Series);
    for (uint32_t i = 0; i < 4; ++i) B.GpioPads[board::kBoardIdStrapPads.Pads[i]] = C.Straps[i];
    StartDetected(B);

    UINT8 BoardId = 0xEE;
    EXPECT_EQ(ReadBoardId(&BoardId), EFI_SUCCESS);

    EXPECT_EQ(BoardId, C.BoardId);
    // Where the simulated chipset of the series places each pad.
    std::vector<std::string> Expected;
    for (uint32_t i = 0; i < 4; ++i) {
      const std::optional<uint64_t> At = N().GetPchGpio().PadAddress(board::kBoardIdStrapPads.Pads[i]);
      ASSERT_TRUE(At.has_value());
      Expected.push_back("MMIO.Read32(" + Hex(*At) + ") -> " + Hex(C.Straps[i]));
    }
    EXPECT_THAT(Mmio(), ElementsAreArray(Expected));
  }
}

TEST_F(GpioTest, BoardIdIsZeroWhenTheSeriesIsUnknown) {
  Board B = PchBoard(kUnknownLpcId, 1);
  // All four straps are high and would give 15, so a result of 0 cannot come from the pads.
  sim::SetBoardIdStraps(B, 0x0F);
  Start(B);

  UINT8 BoardId = 0xEE;
  // A strap that cannot be read counts as 0, and the status is still EFI_SUCCESS.
  EXPECT_EQ(ReadBoardId(&BoardId), EFI_SUCCESS);

  EXPECT_EQ(BoardId, 0);
  // Every strap read asks for the series again and touches no pad.
  const std::string Read = kLpcIdRead + Hex(kUnknownLpcId);
  EXPECT_THAT(Mmio(), ElementsAre(Read, Read, Read, Read));
}

}  // namespace
