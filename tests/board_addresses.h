// Addresses in the windows of the board profile the build is made for, as
// the simulator's trace writes them. Tests keep the offsets they mean and
// take the bases from the profile, so that they hold on every board;
// tests/hw/board_profile_test.cpp pins the notebook's own bases.
#pragma once

#include <string>

#include "hw/board_profile.h"
#include "hw/pci_config.h"
#include "sim/trace.h"

namespace test {

// A register in the PCI Express window: 0:2.0 register 10h is E0010010h on
// the notebook.
constexpr UINT64 PciExpressAddress(UINTN Bus, UINTN Device, UINTN Function, UINTN Register) {
  return board::kPciExpressBase + hw::PciAddress(Bus, Device, Function, Register);
}
inline std::string PciExpressHex(UINTN Bus, UINTN Device, UINTN Function, UINTN Register) {
  return sim::Hex(PciExpressAddress(Bus, Device, Function, Register));
}

// An offset in the PCH private configuration window: AE0648h is FDAE0648h on
// the notebook.
constexpr UINT64 PchPrivateAddress(UINT64 Offset) { return board::kPchPrivateConfigBase + Offset; }
inline std::string PchPrivateHex(UINT64 Offset) { return sim::Hex(PchPrivateAddress(Offset)); }

}  // namespace test
