// The notebook: the windows where its chipset places them.
#pragma once

#include "uefi/base.h"

namespace board {

constexpr const char kProfileName[] = "notebook";

// Memory-mapped PCI Express configuration space (ECAM) of bus 0 upward.
constexpr UINT64 kPciExpressBase = 0xE0000000;
// The PCH's private configuration space (sideband registers, GPIO communities).
constexpr UINT64 kPchPrivateConfigBase = 0xFD000000;
// ACPI PM timer: PM base 1800h plus the PM1_TMR offset 8.
constexpr UINT16 kAcpiPmTimerPort = 0x1808;
// The debug image's UART: the LPC bridge decodes the first serial port (COM1)
// here, where the bring-up cable is connected.
constexpr UINT16 kDebugUartPort = 0x3F8;

}  // namespace board
