#include "hw/debug_uart.h"

#include "hw/board_profile.h"
#include "hw/cpu.h"
#include "hw/hw_state.h"

namespace hw {
namespace {

// Waits for the holding register to empty; false once the UART is given up.
bool HoldingRegisterEmpties() {
  for (UINT32 Polls = 0; Polls < kHoldingEmptyPollLimit; ++Polls) {
    const UINT8 LineStatus = IoRead8(board::kDebugUartPort + kUartLineStatus);
    if (LineStatus == kLineStatusAbsent) return false;
    if ((LineStatus & kLineStatusHoldingEmpty) != 0) return true;
  }
  return false;
}

}  // namespace

void WriteDebugUart(const char* Bytes, UINTN Length) {
  for (UINTN i = 0; i < Length && !gHw.DebugUartSilenced; ++i) {
    if (HoldingRegisterEmpties()) {
      IoWrite8(board::kDebugUartPort + kUartTransmitHolding, static_cast<UINT8>(Bytes[i]));
    } else {
      gHw.DebugUartSilenced = true;
    }
  }
}

}  // namespace hw
