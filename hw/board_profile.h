// Fixed hardware windows and build settings of the board the image is built
// for. The build selects one profile header; the default one describes the
// notebook itself. The settings of the product line come from the build
// (cmake/build_settings.cmake) and hold for every profile.
#pragma once

#include "uefi/base.h"

#ifndef ZORVIK_BOARD_PROFILE
#define ZORVIK_BOARD_PROFILE "hw/board_profiles/notebook.h"
#endif
#include ZORVIK_BOARD_PROFILE

#ifndef ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID
#error "ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID comes from the build: cmake -DZORVIK_DGPU_SUBSYSTEM_VENDOR_ID=xxxx"
#endif

namespace board {

// Subsystem ID the discrete GPU reports, in the layout of its register at 2Ch:
// subsystem ID 222Eh in the high half, the notebook maker's PCI subsystem
// vendor ID in the low half. The vendor ID differs between product lines;
// FFFFh is the placeholder for "no vendor".
static_assert(ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID <= 0xFFFF, "the PCI subsystem vendor ID has 16 bits");
constexpr UINT16 kDgpuSubsystemVendorId = ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID;
constexpr UINT16 kDgpuSubsystem = 0x222E;
constexpr UINT32 kDgpuSubsystemId = static_cast<UINT32>(kDgpuSubsystem) << 16 | kDgpuSubsystemVendorId;
constexpr UINT16 kPlaceholderSubsystemVendorId = 0xFFFF;

// Every profile provides these; the checks keep a new profile honest.
static_assert(kPciExpressBase % 0x10000000 == 0, "PCI Express window must be 256 MiB aligned");
static_assert(kPchPrivateConfigBase != 0);
static_assert(kAcpiPmTimerPort != 0);
static_assert(kDebugUartPort % 8 == 0, "a 16550's eight registers start at a multiple of 8");

}  // namespace board
