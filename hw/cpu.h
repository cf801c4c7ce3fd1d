// Processor and bus primitives. One interface, two back ends chosen by the
// build: cpu_firmware.cpp (instructions on the real machine) and cpu_host.cpp
// (forwarded to the simulated notebook).
#pragma once

#include "uefi/base.h"

namespace hw {

// RFLAGS.IF: interrupts are accepted while it is set.
constexpr UINT64 kFlagsInterruptEnable = 1ull << 9;

UINT8 IoRead8(UINT16 Port);
UINT16 IoRead16(UINT16 Port);
UINT32 IoRead32(UINT16 Port);
void IoWrite8(UINT16 Port, UINT8 Value);
void IoWrite16(UINT16 Port, UINT16 Value);
void IoWrite32(UINT16 Port, UINT32 Value);

UINT16 MmioRead16(UINT64 Address);
UINT32 MmioRead32(UINT64 Address);
void MmioWrite16(UINT64 Address, UINT16 Value);
void MmioWrite32(UINT64 Address, UINT32 Value);

UINT64 ReadFlags();
void DisableInterrupts();
void EnableInterrupts();
UINT64 ReadTimeStampCounter();
void CpuPause();

}  // namespace hw
