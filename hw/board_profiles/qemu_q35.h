// QEMU's q35 machine under OVMF: the notebook's profile with the windows
// that the virtual chipset places elsewhere moved there. Both were read on
// the running machine: the MCH's PCIEXBAR (0:0.0 register 60h) reads
// B0000001h (enabled, 256 buses), and the LPC bridge's PMBASE (0:31.0
// register 40h) reads 601h. The rig's inspection program reads them again on
// every run and checks them against this profile. The debug UART is moved
// too (below); the other values are the notebook's own.
#pragma once

#include "hw/board_profiles/notebook.h"

namespace board {

inline constexpr BoardProfile kQemuQ35Profile = [] {
  BoardProfile P = kNotebookProfile;
  P.Name = "qemu-q35";
  P.PciExpressBase = 0xB0000000;
  P.PciExpressBusCount = 256;
  // ACPI PM timer: PM base 600h plus the PM1_TMR offset 8.
  P.AcpiPmTimerPort = 0x608;
  // A third 16550 that the rig adds at 3E8h (COM3). OVMF makes the serial
  // ports it knows, COM1 and COM2, consoles of its shell; this one it leaves
  // alone, so it carries only what the driver writes.
  P.DebugUartPort = 0x3E8;
  return P;
}();

}  // namespace board
