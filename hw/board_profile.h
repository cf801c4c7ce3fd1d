// Fixed hardware windows and build settings of the board the image is built
// for. The build selects one profile header; the default one describes the
// notebook itself.
#pragma once

#include "uefi/base.h"

#ifndef ZORVIK_BOARD_PROFILE
#define ZORVIK_BOARD_PROFILE "hw/board_profiles/notebook.h"
#endif
#include ZORVIK_BOARD_PROFILE

namespace board {

// Every profile provides these; the checks keep a new profile honest.
static_assert(kPciExpressBase % 0x10000000 == 0, "PCI Express window must be 256 MiB aligned");
static_assert(kPchPrivateConfigBase != 0);
static_assert(kAcpiPmTimerPort != 0);

}  // namespace board
