// The notebook: the windows where its chipset places them, and its board's
// wiring of the board ID straps and the board signals.
#pragma once

#include "hw/board_profile_fields.h"

namespace board {

namespace notebook {

using board_gpio_input_table::Input;

// Boards 0 and 1 route this signal to a different pad of the same group.
constexpr BoardGpioInputRow Row14() {
  BoardGpioInputRow Row = Input(0x01050003);
  Row.ForBoard[0].Pad = 0x01050004;
  Row.ForBoard[1].Pad = 0x01050004;
  return Row;
}

constexpr BoardGpioInputTable kGpioInputs = {{
    board_gpio_input_table::NoSignal(),
    Input(0x01030000),
    Input(0x01030001),
    Input(0x01030002),
    Input(0x01030003),
    Input(0x01050010),
    Input(0x01050011),
    Input(0x01050012),
    Input(0x01050013),
    Input(0x01050014),
    Input(0x01050017),
    Input(0x01050007),
    Input(0x01030016),
    Input(0x01030015),
    Row14(),
    Input(0x01050008),
    Input(0x01050009),
    Input(0x0105000A),
    Input(0x0105000B),
    Input(0x01030009),
    Input(0x01040001),
    Input(0x0103000B),
    Input(0x01040000),
    Input(0x01050001),
}};

}  // namespace notebook

inline constexpr BoardProfile kNotebookProfile = [] {
  BoardProfile P{};
  P.Name = "notebook";
  P.PciExpressBase = 0xE0000000;
  P.PciExpressBusCount = 256;
  P.PchPrivateConfigBase = 0xFD000000;
  // ACPI PM timer: PM base 1800h plus the PM1_TMR offset 8.
  P.AcpiPmTimerPort = 0x1808;
  // The debug image's UART: the LPC bridge decodes the first serial port
  // (COM1) here, where the bring-up cable is connected.
  P.DebugUartPort = 0x3F8;
  // Pads 12 to 15 of group 5, strapped on the board; read as levels whatever
  // the pads' configuration says.
  P.BoardIdStraps = {{0x0105000C, 0x0105000D, 0x0105000E, 0x0105000F}};
  P.GpioInputs = notebook::kGpioInputs;
  return P;
}();

}  // namespace board
