// The board the image is built for: its profile, picked by name at build
// time (the CMake cache setting ZORVIK_BOARD_PROFILE, for the images and the
// host build alike), and the settings of the product line, which come from
// the build (cmake/build_settings.cmake) and hold for every profile.
#pragma once

#include "hw/board_profile_fields.h"
#include "hw/board_profiles/notebook.h"
#include "hw/board_profiles/qemu_q35.h"
#include "uefi/base.h"

#ifndef ZORVIK_BOARD_PROFILE
#error "ZORVIK_BOARD_PROFILE comes from the build: cmake -DZORVIK_BOARD_PROFILE=<name of hw/board_profiles/*.h>"
#endif
#ifndef ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID
#error "ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID comes from the build: cmake -DZORVIK_DGPU_SUBSYSTEM_VENDOR_ID=xxxx"
#endif

namespace board {

// Every profile of hw/board_profiles/, each under its own name.
inline constexpr const BoardProfile* kBoardProfiles[] = {&kNotebookProfile, &kQemuQ35Profile};

namespace profile_checks {

constexpr bool SameName(const char* A, const char* B) {
  while (*A != '\0' && *A == *B) ++A, ++B;
  return *A == *B;
}

constexpr const BoardProfile* ProfileNamed(const char* Name) {
  for (const BoardProfile* P : kBoardProfiles) {
    if (SameName(P->Name, Name)) return P;
  }
  return nullptr;
}

}  // namespace profile_checks

static_assert(profile_checks::ProfileNamed(ZORVIK_BOARD_PROFILE) != nullptr,
              "board profile " ZORVIK_BOARD_PROFILE ": no such profile in kBoardProfiles");
inline constexpr const BoardProfile& kProfile = *profile_checks::ProfileNamed(ZORVIK_BOARD_PROFILE);

#define ZORVIK_PROFILE_CHECK(Fault, Text) \
  static_assert(ProfileFaultOf(kProfile) != ProfileFault::Fault, "board profile " ZORVIK_BOARD_PROFILE ": " Text)
ZORVIK_PROFILE_CHECK(kFieldUnset, "a name, window or port is left unset (0)");
ZORVIK_PROFILE_CHECK(kPciExpressBusCount, "PciExpressBusCount must be a power of two from 1 to 256");
ZORVIK_PROFILE_CHECK(kPciExpressAlignment, "PciExpressBase must be aligned to the window, 1 MiB per bus");
ZORVIK_PROFILE_CHECK(kPchPrivateConfigAlignment, "PchPrivateConfigBase must be aligned to its 16 MiB window");
ZORVIK_PROFILE_CHECK(kPciExpressOverlapsPchWindow,
                     "the PCI Express window (1 MiB per bus) overlaps the PCH private configuration window (16 MiB)");
ZORVIK_PROFILE_CHECK(kWindowInFixedHighRange,
                     "a window reaches into FEC00000h-FFFFFFFFh (I/O APIC, HPET, local APIC, boot flash)");
ZORVIK_PROFILE_CHECK(kAcpiPmTimerPortAlignment, "AcpiPmTimerPort, a 32-bit port, must be a multiple of 4");
ZORVIK_PROFILE_CHECK(kDebugUartPortAlignment, "DebugUartPort, a 16550's 8 registers, must be a multiple of 8");
ZORVIK_PROFILE_CHECK(kAcpiPmTimerOverlapsDebugUart, "the PM timer port overlaps the debug UART's 8 ports");
ZORVIK_PROFILE_CHECK(kPortOnFixedPorts,
                     "the PM timer port or the debug UART overlaps the PCI configuration ports CF8h-CFFh or the "
                     "CMOS ports 70h-71h");
ZORVIK_PROFILE_CHECK(kBoardIdStrapRepeated, "the four board ID strap pads must be four different pads");
#undef ZORVIK_PROFILE_CHECK

// The profile's values under the names the driver reads them by.
constexpr const char* kProfileName = kProfile.Name;
constexpr UINT64 kPciExpressBase = kProfile.PciExpressBase;
constexpr UINT16 kPciExpressBusCount = kProfile.PciExpressBusCount;
constexpr UINT64 kPciExpressSize = PciExpressSize(kProfile);
constexpr UINT64 kPchPrivateConfigBase = kProfile.PchPrivateConfigBase;
constexpr UINT16 kAcpiPmTimerPort = kProfile.AcpiPmTimerPort;
constexpr UINT16 kDebugUartPort = kProfile.DebugUartPort;
constexpr BoardIdStrapPads kBoardIdStrapPads = kProfile.BoardIdStraps;
constexpr BoardGpioInputTable kBoardGpioInputTable = kProfile.GpioInputs;

// Subsystem ID the discrete GPU reports, in the layout of its register at 2Ch:
// subsystem ID 222Eh in the high half, the notebook maker's PCI subsystem
// vendor ID in the low half. The vendor ID differs between product lines;
// FFFFh is the placeholder for "no vendor".
static_assert(ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID <= 0xFFFF, "the PCI subsystem vendor ID has 16 bits");
constexpr UINT16 kDgpuSubsystemVendorId = ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID;
constexpr UINT16 kDgpuSubsystem = 0x222E;
constexpr UINT32 kDgpuSubsystemId = static_cast<UINT32>(kDgpuSubsystem) << 16 | kDgpuSubsystemVendorId;
constexpr UINT16 kPlaceholderSubsystemVendorId = 0xFFFF;

}  // namespace board
