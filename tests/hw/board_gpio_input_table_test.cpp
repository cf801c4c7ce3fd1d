// The notebook's board GPIO input table against its board wiring list,
// whatever profile the build is made for.
#include "hw/board_gpio_input_table.h"

#include <gtest/gtest.h>

#include "hw/board_profile.h"
#include "sim/trace.h"

namespace {

using sim::Hex;

constexpr const BoardGpioInputRow (&kBoardGpioInputTable)[kBoardGpioInputRowCount] =
    board::kNotebookProfile.GpioInputs.Rows;

TEST(BoardGpioInputTable, EveryBoardReadsTheSamePadsButBoards0And1InRow14) {
  // Rows 1 to 23; row 14 for boards 2 to 15.
  constexpr GpioPad kWiring[24] = {
      0,          0x01030000, 0x01030001, 0x01030002, 0x01030003, 0x01050010, 0x01050011, 0x01050012,
      0x01050013, 0x01050014, 0x01050017, 0x01050007, 0x01030016, 0x01030015, 0x01050003, 0x01050008,
      0x01050009, 0x0105000A, 0x0105000B, 0x01030009, 0x01040001, 0x0103000B, 0x01040000, 0x01050001,
  };
  for (UINTN Board = 0; Board < 16; ++Board) {
    SCOPED_TRACE("board " + std::to_string(Board));
    // Copies of the packed cells' fields, which no reference may bind to.
    const GpioInputReader NoSignalReader = kBoardGpioInputTable[0].ForBoard[Board].Reader;
    const GpioPad NoSignalPad = kBoardGpioInputTable[0].ForBoard[Board].Pad;
    EXPECT_EQ(NoSignalReader, GpioInputReader::Unsupported);
    EXPECT_EQ(NoSignalPad, 0x000000FFu);
    for (UINTN Row = 1; Row < 24; ++Row) {
      SCOPED_TRACE("row " + std::to_string(Row));
      const GpioPad Pad = (Row == 14 && Board < 2) ? 0x01050004 : kWiring[Row];
      const GpioInputReader Reader = kBoardGpioInputTable[Row].ForBoard[Board].Reader;
      EXPECT_EQ(Reader, GpioInputReader::ReadInput);
      EXPECT_EQ(Hex(kBoardGpioInputTable[Row].ForBoard[Board].Pad), Hex(Pad));
    }
  }
}

}  // namespace
