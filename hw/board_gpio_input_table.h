// Which PCH pad carries which board signal, for each of the 16 board IDs.
// Row 0 carries no signal; rows 1-4 and 13 are the display straps.
#pragma once

#include "hw/gpio_pads.h"

// Which routine reads a cell's pad: GpioUnsupported or GpioReadInput. Named
// by a byte rather than a function pointer, so a cell takes five bytes
// instead of sixteen and needs no base relocation.
enum class GpioInputReader : UINT8 { Unsupported, ReadInput };

#pragma pack(push, 1)
struct BoardGpioInput {
  GpioInputReader Reader;
  GpioPad Pad;
};
#pragma pack(pop)
static_assert(sizeof(BoardGpioInput) == 5);

inline EFI_STATUS ReadBoardGpioInput(const BoardGpioInput& Cell, UINT8* Level) {
  return Cell.Reader == GpioInputReader::ReadInput ? GpioReadInput(Level, Cell.Pad) : GpioUnsupported(Level, Cell.Pad);
}

constexpr UINTN kBoardIdCount = 16;
constexpr UINTN kBoardGpioInputRowCount = 24;

struct BoardGpioInputRow {
  BoardGpioInput ForBoard[kBoardIdCount];
};

namespace board_gpio_input_table {

constexpr GpioPad kNoPad = 0x000000FF;

constexpr BoardGpioInputRow EveryBoard(GpioInputReader Reader, GpioPad Pad) {
  BoardGpioInputRow Row{};
  for (BoardGpioInput& Cell : Row.ForBoard) Cell = {Reader, Pad};
  return Row;
}

constexpr BoardGpioInputRow Input(GpioPad Pad) { return EveryBoard(GpioInputReader::ReadInput, Pad); }

// Boards 0 and 1 route this signal to a different pad of the same group.
constexpr BoardGpioInputRow Row14() {
  BoardGpioInputRow Row = Input(0x01050003);
  Row.ForBoard[0].Pad = 0x01050004;
  Row.ForBoard[1].Pad = 0x01050004;
  return Row;
}

}  // namespace board_gpio_input_table

inline constexpr BoardGpioInputRow kBoardGpioInputTable[kBoardGpioInputRowCount] = {
    board_gpio_input_table::EveryBoard(GpioInputReader::Unsupported, board_gpio_input_table::kNoPad),
    board_gpio_input_table::Input(0x01030000),
    board_gpio_input_table::Input(0x01030001),
    board_gpio_input_table::Input(0x01030002),
    board_gpio_input_table::Input(0x01030003),
    board_gpio_input_table::Input(0x01050010),
    board_gpio_input_table::Input(0x01050011),
    board_gpio_input_table::Input(0x01050012),
    board_gpio_input_table::Input(0x01050013),
    board_gpio_input_table::Input(0x01050014),
    board_gpio_input_table::Input(0x01050017),
    board_gpio_input_table::Input(0x01050007),
    board_gpio_input_table::Input(0x01030016),
    board_gpio_input_table::Input(0x01030015),
    board_gpio_input_table::Row14(),
    board_gpio_input_table::Input(0x01050008),
    board_gpio_input_table::Input(0x01050009),
    board_gpio_input_table::Input(0x0105000A),
    board_gpio_input_table::Input(0x0105000B),
    board_gpio_input_table::Input(0x01030009),
    board_gpio_input_table::Input(0x01040001),
    board_gpio_input_table::Input(0x0103000B),
    board_gpio_input_table::Input(0x01040000),
    board_gpio_input_table::Input(0x01050001),
};
