// Which PCH pad carries which board signal, for each of the 16 board IDs:
// the layout of the table and the helpers that build one. Each board
// profile (hw/board_profiles/) holds its board's table. Row 0 carries no
// signal; rows 1-4 and 13 are the display straps.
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

constexpr BoardGpioInputRow NoSignal() { return EveryBoard(GpioInputReader::Unsupported, kNoPad); }
constexpr BoardGpioInputRow Input(GpioPad Pad) { return EveryBoard(GpioInputReader::ReadInput, Pad); }

}  // namespace board_gpio_input_table
