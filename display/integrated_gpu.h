// The integrated GPU (PCI 0:2.0) as the panel code reaches it: its
// configuration registers in the PCI Express window, and the panel power
// control register in its register BAR.
#pragma once

#include "hw/board_profile.h"
#include "hw/pci_config.h"
#include "hw/pci_registers.h"

// ECAM places a function's configuration space at the window base plus the
// same bus/device/function/register bits that CF8h-style addresses use.
constexpr UINT64 kIntegratedGpuConfigBase = board::kPciExpressBase + hw::PciAddress(0, 2, 0, 0x00);
constexpr UINT64 kIntegratedGpuVendorId = kIntegratedGpuConfigBase + hw::kPciVendorIdRegister;
constexpr UINT64 kIntegratedGpuCommand = kIntegratedGpuConfigBase + hw::kPciCommandRegister;
constexpr UINT64 kIntegratedGpuBar0 = kIntegratedGpuConfigBase + hw::kPciBar0Register;

// A function that is not there answers configuration reads with all ones.
constexpr UINT16 kPciVendorIdAbsent = 0xFFFF;

// PP_CONTROL, the panel power sequencer's control register, at this offset
// from BAR0 (the GPU's MMIO and GTT window). Bit 3 forces the panel's VDD on
// outside the power sequence, so the panel answers on its AUX channel.
constexpr UINT64 kPanelPowerControlOffset = 0xC7204;
constexpr UINT32 kPanelPowerControlVddOverride = 1u << 3;
