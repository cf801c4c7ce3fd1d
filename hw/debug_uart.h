// The notebook's debug UART: a 16550-compatible port at the board profile's
// board::kDebugUartPort, set up by the platform before this driver runs. The
// driver only sends: it waits for the transmitter holding register to empty
// (LSR bit 5) and writes the next byte to it, nothing else.
//
// The wait is bounded, so that a port nothing decodes (LSR reads FFh) or a
// UART that never empties its holding register costs a bounded time and
// cannot hold the boot. Either silences the UART for the rest of the boot:
// a stuck UART is not waited for again at every byte.
#pragma once

#include "uefi/base.h"

namespace hw {

// Register offsets from the UART's base port, with DLAB (LCR bit 7) clear as
// the platform leaves it.
constexpr UINT16 kUartTransmitHolding = 0;
constexpr UINT16 kUartLineStatus = 5;

// LSR bit 5 (THRE): the holding register takes a byte.
constexpr UINT8 kLineStatusHoldingEmpty = 0x20;
// What a read of a port that nothing decodes returns.
constexpr UINT8 kLineStatusAbsent = 0xFF;

// LSR reads spent on one byte before the UART is given up. An LPC port read
// takes about a microsecond, so this is a few milliseconds: four character
// times at 9600 baud, well beyond what a working UART at any usual rate
// needs, and paid once per boot when the UART is stuck.
constexpr UINT32 kHoldingEmptyPollLimit = 4000;

// Sends Length bytes, or what of them a silenced UART lets through: none
// once it is silenced.
void WriteDebugUart(const char* Bytes, UINTN Length);

}  // namespace hw
