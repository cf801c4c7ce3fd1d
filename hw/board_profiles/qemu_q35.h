// QEMU's q35 machine under OVMF: the notebook's profile with the two windows
// that the virtual chipset places elsewhere moved there. Both were read on the
// running machine: the MCH's PCIEXBAR (0:0.0 register 60h) reads B0000001h,
// and the LPC bridge's PMBASE (0:31.0 register 40h) reads 601h. The rig's
// inspection program reads them again on every run and checks them against
// this profile. The debug UART is moved too (below); the other values are the
// notebook's own.
#pragma once

#include "uefi/base.h"

namespace board {

constexpr const char kProfileName[] = "qemu-q35";

// Memory-mapped PCI Express configuration space (ECAM) of bus 0 upward.
constexpr UINT64 kPciExpressBase = 0xB0000000;
// The PCH's private configuration space (sideband registers, GPIO communities).
constexpr UINT64 kPchPrivateConfigBase = 0xFD000000;
// ACPI PM timer: PM base 600h plus the PM1_TMR offset 8.
constexpr UINT16 kAcpiPmTimerPort = 0x608;
// The debug image's UART: a third 16550 that the rig adds at 3E8h (COM3).
// OVMF makes the serial ports it knows, COM1 and COM2, consoles of its shell;
// this one it leaves alone, so it carries only what the driver writes.
constexpr UINT16 kDebugUartPort = 0x3E8;

}  // namespace board
