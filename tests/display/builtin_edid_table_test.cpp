// The built-in EDIDs, decoded byte by byte and compared with the panels'
// published identity and timings, so that a slip in any field of the table
// shows up as the field that is wrong.
#include "display/builtin_edid_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "display/panel_record_table.h"
#include "tests/display/edid_decoder.h"

namespace {

// Goes through the built-in EDID table by index: each test decodes an entry's raw bytes into named
// fields and checks those, and the scoped trace adds the entry number to a failure. The work is
// split between values common to the whole table, values particular to one panel, the second
// timing, and plausibility checks on fields that have no expected value here. Expected values are
// matched to table entries by position alone. Each loop pass decodes afresh, so nothing carries
// over from one entry to the next.
DecodedEdid DecodeBuiltIn(UINTN Entry) { return DecodeEdid(kBuiltInEdidTable[Entry].Bytes); }

// The index of the ACPI panel record keyed on this class code, -1 for none.
int PanelRecordFor(uint8_t PanelClassCode) {
  // The record with key 0 ends the table, so the loop needs no count, and a class code of 0 gives
  // -1 rather than the index of that end record.
  for (int Index = 0; kPanelRecordTable[Index].Key != 0; ++Index) {
    if (kPanelRecordTable[Index].Key == PanelClassCode) return Index;
  }
  return -1;
}

// One row holds the decoded values for one table entry. PanelClassCode comes from the EDID itself,
// while PanelIndex is the position in the ACPI panel record table that this code must lead to.
struct PanelExpectation {
  std::string ModelText;  // the 13 bytes of the tag FEh descriptor, padding included
  uint16_t ProductCode;
  // A week of 0 is how an EDID says that no week is given.
  int Week;
  int Year;
  // In EDID 1.4, bit 7 marks a digital input and bits 6 to 4 give the colour depth: 95h means 6
  // bits per colour, A5h means 8.
  uint8_t VideoInputDefinition;
  int WidthCm;
  int HeightCm;
  uint8_t PanelClassCode;
  int HorizontalActive;
  int VerticalActive;
  double PixelClockMHz;
  double RefreshHz;
  int PanelIndex;
};

// Rows must stand in the order of kBuiltInEdidTable. The padding is compared as stored, so a space
// before the line feed and a space after it are different texts.
const PanelExpectation kPanels[] = {
    {"B173HAN01.0\x20\x0A", 0x4121, 0, 2014, 0x95, 38, 21, 0x1B, 1920, 1080, 143.30, 60.00, 0},
    {"LTN156HL09901", 0x40BA, 0, 2015, 0x95, 34, 19, 0x19, 1920, 1080, 142.90, 60.00, 2},
    {"VVX17P051J00\x0A", 0x4123, 0, 2015, 0xA5, 38, 21, 0x1E, 3840, 2160, 539.70, 60.01, 1},
    {"NV156FHM-N42\x0A", 0x40BA, 1, 2015, 0x95, 34, 19, 0x19, 1920, 1080, 141.40, 60.01, 2},
    {"LP156WF6-SPK1", 0x40BA, 0, 2015, 0x95, 34, 19, 0x19, 1920, 1080, 138.70, 60.02, 2},
    {"LTN156HL09401", 0x40BA, 0, 2014, 0x95, 34, 19, 0x19, 1920, 1080, 142.90, 60.00, 2},
    {"LQ156D1JW05\x0A\x20", 0x40BD, 36, 2015, 0xA5, 35, 19, 0x1E, 3840, 2160, 533.25, 60.00, 1},
    {"LTN173HL01801", 0x4121, 0, 2014, 0xA5, 38, 21, 0x1B, 1920, 1080, 146.90, 60.00, 0},
    {"LTN156HL09902", 0x40BA, 0, 2015, 0x95, 34, 19, 0x19, 1920, 1080, 138.65, 60.00, 2},
    {"B156HAN04.4\x20\x0A", 0x40BA, 0, 2016, 0x95, 34, 19, 0x19, 1920, 1080, 141.00, 60.06, 2},
    {"LP156WF6-SPK3", 0x40BA, 0, 2016, 0x95, 34, 19, 0x19, 1920, 1080, 138.70, 60.02, 2},
};
// Derived from the rows, so adding a panel here without adding its EDID, or the reverse, fails the
// count check below.
constexpr UINTN kPanelCount = sizeof(kPanels) / sizeof(kPanels[0]);

// Clocks and refresh rates are quoted to 0.01 MHz and 0.01 Hz.
constexpr double kHalfHundredth = 0.005;

TEST(BuiltInEdidTable, EveryBlockHasTheBytesAllBuiltInPanelsShare) {
  for (UINTN Entry = 0; Entry < kBuiltInEdidCount; ++Entry) {
    SCOPED_TRACE("entry " + std::to_string(Entry));
    const UINT8* Bytes = kBuiltInEdidTable[Entry].Bytes;
    const DecodedEdid Edid = DecodeBuiltIn(Entry);

    EXPECT_TRUE(Edid.HeaderIsValid);
    // The manufacturer ID packs three 5-bit letters, high byte first, with A as 1: 6A56h splits
    // into 26, 18 and 22, which are Z, R and V. Checking the raw bytes as well keeps the result
    // from resting on the decoder alone.
    EXPECT_EQ(Bytes[8], 0x6A);
    EXPECT_EQ(Bytes[9], 0x56);
    EXPECT_EQ(Edid.Manufacturer, "ZRV");
    EXPECT_EQ(Edid.SerialNumber, 0u);
    EXPECT_EQ(Edid.Version, 1);
    EXPECT_EQ(Edid.Revision, 4);
    // EDID stores gamma as 100 times the value, less 100, so 2.20 is the byte 120.
    EXPECT_DOUBLE_EQ(Edid.Gamma, 2.20);
    EXPECT_EQ(Edid.FeatureSupport, 0xEA);
    EXPECT_EQ(Edid.EstablishedTimings, (std::array<uint8_t, 3>{0, 0, 0}));
    // The byte pair 01h 01h marks a standard timing slot as unused.
    for (uint16_t StandardTiming : Edid.StandardTimings) EXPECT_EQ(StandardTiming, 0x0101);

    EXPECT_TRUE(Edid.Descriptors[0].IsDetailedTiming);
    EXPECT_TRUE(Edid.Descriptors[1].IsDetailedTiming);
    for (int Index : {2, 3}) {
      // Display has a meaning only in a descriptor that is not a detailed timing, so a wrong kind
      // ends the test before its fields are read.
      ASSERT_FALSE(Edid.Descriptors[Index].IsDetailedTiming);
      EXPECT_TRUE(Edid.Descriptors[Index].Display.ReservedBytesAreZero);
    }
    EXPECT_EQ(Edid.Descriptors[2].Display.Tag, 0x0F);
    EXPECT_EQ(Edid.Descriptors[3].Display.Tag, 0xFE);

    EXPECT_EQ(Edid.ExtensionBlockCount, 0);
    // The last byte of an EDID block is chosen so that its 128 bytes add up to 0 modulo 256; a
    // change to any one byte must be balanced there.
    EXPECT_EQ(Edid.ByteSum, 0);
  }
}

TEST(BuiltInEdidTable, EachBlockDescribesItsPanel) {
  // Must be fatal: the loop uses one index for both tables and would run past the shorter of them.
  ASSERT_EQ(kBuiltInEdidCount, kPanelCount);
  for (UINTN Entry = 0; Entry < kPanelCount; ++Entry) {
    const PanelExpectation& Panel = kPanels[Entry];
    SCOPED_TRACE("entry " + std::to_string(Entry) + " (" + Panel.ModelText + ")");
    const DecodedEdid Edid = DecodeBuiltIn(Entry);

    EXPECT_EQ(Edid.Descriptors[3].Display.Text(), Panel.ModelText);
    EXPECT_EQ(Edid.ProductCode, Panel.ProductCode);
    EXPECT_EQ(Edid.WeekOfManufacture, Panel.Week);
    EXPECT_EQ(Edid.YearOfManufacture, Panel.Year);
    EXPECT_EQ(Edid.VideoInputDefinition, Panel.VideoInputDefinition);
    EXPECT_EQ(Edid.ScreenWidthCm, Panel.WidthCm);
    EXPECT_EQ(Edid.ScreenHeightCm, Panel.HeightCm);

    // Byte 6 of the tag 0Fh descriptor's data carries the class code. It is the link to the ACPI
    // tables, for example 1Bh to record 0 and 19h to record 2.
    const uint8_t PanelClassCode = Edid.Descriptors[2].Display.Data[6];
    EXPECT_EQ(PanelClassCode, Panel.PanelClassCode);
    EXPECT_EQ(PanelRecordFor(PanelClassCode), Panel.PanelIndex);

    const DecodedDetailedTiming& Preferred = Edid.Descriptors[0].Timing;
    EXPECT_EQ(Preferred.HorizontalActive, Panel.HorizontalActive);
    EXPECT_EQ(Preferred.VerticalActive, Panel.VerticalActive);
    // The EDID stores the clock in steps of 0.01 MHz, so a tolerance of half a step accepts just
    // the one stored value that matches.
    EXPECT_NEAR(Preferred.PixelClockMHz(), Panel.PixelClockMHz, kHalfHundredth);
    EXPECT_NEAR(Preferred.RefreshHz(), Panel.RefreshHz, kHalfHundredth);
  }
}

TEST(BuiltInEdidTable, SecondTimingIsA48HzModeOrRepeatsThePreferredTiming) {
  struct LowRefreshMode {
    UINTN Entry;
    int VerticalBlank;
  };
  // The slower mode keeps clock and line length and adds blank lines. Entry 0 has 1080 + 315 =
  // 1395 lines at 48 Hz; at 60 Hz the same clock covers 1395 * 48 / 60 = 1116.
  const LowRefreshMode kLowRefreshModes[] = {{0, 315}, {7, 350}};

  for (UINTN Entry = 0; Entry < kBuiltInEdidCount; ++Entry) {
    SCOPED_TRACE("entry " + std::to_string(Entry));
    const DecodedEdid Edid = DecodeBuiltIn(Entry);
    const DecodedDetailedTiming& Preferred = Edid.Descriptors[0].Timing;
    const DecodedDetailedTiming& Second = Edid.Descriptors[1].Timing;

    // Stays null for an entry without a 48 Hz mode, which then must repeat its preferred timing
    // field for field.
    const LowRefreshMode* LowRefresh = nullptr;
    for (const LowRefreshMode& Mode : kLowRefreshModes) {
      if (Mode.Entry == Entry) LowRefresh = &Mode;
    }
    if (LowRefresh == nullptr) {
      EXPECT_EQ(Second, Preferred);
      continue;
    }
    EXPECT_EQ(Second.VerticalBlank, LowRefresh->VerticalBlank);
    EXPECT_NEAR(Second.RefreshHz(), 48.00, kHalfHundredth);
    // Replacing the one field allowed to differ lets a single comparison cover all the others,
    // without listing them.
    DecodedDetailedTiming SecondWithPreferredBlank = Second;
    SecondWithPreferredBlank.VerticalBlank = Preferred.VerticalBlank;
    EXPECT_EQ(SecondWithPreferredBlank, Preferred) << "the 48 Hz mode differs in more than its vertical blank";
  }
}

// The fields only the hexadecimal data gives: sync pulses that fit inside
// their blanking, an image size within a centimetre of the screen size, and
// red, green and blue primaries in their corners with the white point between them.
TEST(BuiltInEdidTable, TimingsAndChromaticityArePhysicallyConsistent) {
  // Positive when the turn from O through A to B is counter-clockwise, that is, when B lies left
  // of the line from O to A. With O (0,0), A (1,0) and B (0,1) it gives 1; swapping A and B gives
  // -1.
  const auto Cross = [](Chromaticity O, Chromaticity A, Chromaticity B) {
    return (A.X - O.X) * (B.Y - O.Y) - (A.Y - O.Y) * (B.X - O.X);
  };
  for (UINTN Entry = 0; Entry < kBuiltInEdidCount; ++Entry) {
    SCOPED_TRACE("entry " + std::to_string(Entry));
    const DecodedEdid Edid = DecodeBuiltIn(Entry);

    for (int Index : {0, 1}) {
      const DecodedDetailedTiming& Timing = Edid.Descriptors[Index].Timing;
      EXPECT_LE(Timing.HorizontalSyncOffset + Timing.HorizontalSyncWidth, Timing.HorizontalBlank);
      EXPECT_LE(Timing.VerticalSyncOffset + Timing.VerticalSyncWidth, Timing.VerticalBlank);
      // A pulse of zero width would pass the two fit checks above, so it is ruled out separately.
      EXPECT_GT(Timing.HorizontalSyncWidth, 0);
      EXPECT_GT(Timing.VerticalSyncWidth, 0);
      // The screen size is in whole centimetres and the image size in millimetres: 38 cm accepts
      // 371 to 389 mm.
      EXPECT_NEAR(Timing.ImageWidthMm, 10 * Edid.ScreenWidthCm, 9);
      EXPECT_NEAR(Timing.ImageHeightMm, 10 * Edid.ScreenHeightCm, 9);
      EXPECT_EQ(Timing.HorizontalBorder, 0);
      EXPECT_EQ(Timing.VerticalBorder, 0);
    }

    EXPECT_GT(Edid.Red.X, Edid.Green.X);
    EXPECT_GT(Edid.Red.X, Edid.Blue.X);
    EXPECT_GT(Edid.Green.Y, Edid.Red.Y);
    EXPECT_GT(Edid.Red.Y, Edid.Blue.Y);
    // Counter-clockwise from red to green to blue, the white point on the inside of every edge.
    EXPECT_GT(Cross(Edid.Red, Edid.Green, Edid.White), 0);
    // The comparison is strict, so a white point lying exactly on an edge fails too.
    EXPECT_GT(Cross(Edid.Green, Edid.Blue, Edid.White), 0);
    EXPECT_GT(Cross(Edid.Blue, Edid.Red, Edid.White), 0);
  }
}

}  // namespace
