// What a board profile holds: the windows and ports the driver reaches
// without going through another driver, and the pads that are wired
// differently from board to board. The build picks one profile
// (hw/board_profile.h); the checks below keep every profile sound.
#pragma once

#include "core/boot_status_byte.h"
#include "hw/board_gpio_input_table.h"
#include "hw/pci_config.h"
#include "uefi/base.h"

namespace board {

// ECAM gives every bus 1 MiB: 32 devices of 8 functions of 4 KiB.
constexpr UINT64 kPciExpressBytesPerBus = 1ull << 20;
constexpr UINT16 kPciExpressMaxBusCount = 256;
// The PCH's sideband register space: 256 port IDs of 64 KiB each. A pad's
// register address ORs the port ID and the offset into the base, so the base
// must be aligned to the whole window.
constexpr UINT64 kPchPrivateConfigSize = 16ull << 20;
// PM1_TMR is one 32-bit register; the debug UART is a 16550 of 8 registers.
constexpr UINT16 kAcpiPmTimerPortCount = 4;
constexpr UINT16 kDebugUartPortCount = 8;
// From the I/O APIC at FEC00000h to 4 GiB the processor and chipset decode
// fixed ranges of their own (HPET, local APIC, boot flash).
constexpr UINT64 kFixedHighRangeBase = 0xFEC00000;
constexpr UINT64 kFixedHighRangeEnd = 1ull << 32;

constexpr UINT8 kBoardIdStrapCount = 4;

// The four pads whose levels give the board ID, bit 0 first.
struct BoardIdStrapPads {
  GpioPad Pads[kBoardIdStrapCount];
};

// Which pad carries which board signal, for each board ID.
struct BoardGpioInputTable {
  BoardGpioInputRow Rows[kBoardGpioInputRowCount];
};

struct BoardProfile {
  const char* Name;
  // Memory-mapped PCI Express configuration space (ECAM) of buses 0 up to
  // PciExpressBusCount - 1.
  UINT64 PciExpressBase;
  UINT16 PciExpressBusCount;
  // The PCH's private configuration space (sideband registers, GPIO
  // communities), kPchPrivateConfigSize long.
  UINT64 PchPrivateConfigBase;
  UINT16 AcpiPmTimerPort;
  UINT16 DebugUartPort;
  BoardIdStrapPads BoardIdStraps;
  BoardGpioInputTable GpioInputs;
};

constexpr UINT64 PciExpressSize(const BoardProfile& P) { return P.PciExpressBusCount * kPciExpressBytesPerBus; }

// What makes a profile unsound, the first found in this order.
enum class ProfileFault {
  kNone,
  kFieldUnset,                 // no name, or a window or port left at 0
  kPciExpressBusCount,         // not a power of two from 1 to 256
  kPciExpressAlignment,        // base not aligned to the window's size, as ECAM decoding needs
  kPchPrivateConfigAlignment,  // base not aligned to the 16 MiB window
  kPciExpressOverlapsPchWindow,
  kWindowInFixedHighRange,     // either window reaches into FEC00000h-FFFFFFFFh
  kAcpiPmTimerPortAlignment,   // a 32-bit port at a multiple of 4
  kDebugUartPortAlignment,     // a 16550's eight registers start at a multiple of 8
  kAcpiPmTimerOverlapsDebugUart,
  kPortOnFixedPorts,           // the PCI configuration ports CF8h-CFFh or CMOS 70h-71h
  kBoardIdStrapRepeated,
};

namespace profile_checks {

struct Range {
  UINT64 Base, End;  // End is one past the last byte or port
};

constexpr bool Apart(Range A, Range B) { return A.End <= B.Base || B.End <= A.Base; }

constexpr Range kFixedHighRange = {kFixedHighRangeBase, kFixedHighRangeEnd};
constexpr Range kPciConfigPorts = {hw::kPciConfigAddressPort, hw::kPciConfigDataPort + 4u};
constexpr Range kCmosPorts = {kCmosIndexPort, kCmosDataPort + 1u};

constexpr bool ApartFromFixedPorts(Range Ports) { return Apart(Ports, kPciConfigPorts) && Apart(Ports, kCmosPorts); }

constexpr bool IsPowerOfTwo(UINT64 N) { return N != 0 && (N & (N - 1)) == 0; }

}  // namespace profile_checks

constexpr ProfileFault ProfileFaultOf(const BoardProfile& P) {
  using namespace profile_checks;
  const Range PciExpress = {P.PciExpressBase, P.PciExpressBase + PciExpressSize(P)};
  const Range PchPrivateConfig = {P.PchPrivateConfigBase, P.PchPrivateConfigBase + kPchPrivateConfigSize};
  const Range PmTimer = {P.AcpiPmTimerPort, UINT64{P.AcpiPmTimerPort} + kAcpiPmTimerPortCount};
  const Range DebugUart = {P.DebugUartPort, UINT64{P.DebugUartPort} + kDebugUartPortCount};

  if (P.Name == nullptr || P.PciExpressBase == 0 || P.PchPrivateConfigBase == 0 || P.AcpiPmTimerPort == 0 ||
      P.DebugUartPort == 0) {
    return ProfileFault::kFieldUnset;
  }
  if (!IsPowerOfTwo(P.PciExpressBusCount) || P.PciExpressBusCount > kPciExpressMaxBusCount) {
    return ProfileFault::kPciExpressBusCount;
  }
  if (P.PciExpressBase % PciExpressSize(P) != 0) return ProfileFault::kPciExpressAlignment;
  if (P.PchPrivateConfigBase % kPchPrivateConfigSize != 0) return ProfileFault::kPchPrivateConfigAlignment;
  if (!Apart(PciExpress, PchPrivateConfig)) return ProfileFault::kPciExpressOverlapsPchWindow;
  if (!Apart(PciExpress, kFixedHighRange) || !Apart(PchPrivateConfig, kFixedHighRange)) {
    return ProfileFault::kWindowInFixedHighRange;
  }
  if (P.AcpiPmTimerPort % kAcpiPmTimerPortCount != 0) return ProfileFault::kAcpiPmTimerPortAlignment;
  if (P.DebugUartPort % kDebugUartPortCount != 0) return ProfileFault::kDebugUartPortAlignment;
  if (!Apart(PmTimer, DebugUart)) return ProfileFault::kAcpiPmTimerOverlapsDebugUart;
  if (!ApartFromFixedPorts(PmTimer) || !ApartFromFixedPorts(DebugUart)) return ProfileFault::kPortOnFixedPorts;
  for (UINT8 i = 0; i < kBoardIdStrapCount; ++i) {
    for (UINT8 j = i + 1; j < kBoardIdStrapCount; ++j) {
      if (P.BoardIdStraps.Pads[i] == P.BoardIdStraps.Pads[j]) return ProfileFault::kBoardIdStrapRepeated;
    }
  }
  return ProfileFault::kNone;
}

}  // namespace board
