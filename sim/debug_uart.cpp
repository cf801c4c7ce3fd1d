/*
 * Judges each port access of a UART writer, returning a null pointer if it is allowed or else the
 * text of the violation. Read and Write share two flags that let one byte through per ready
 * status, and Write passes the byte to Receive, which builds lines. Check belongs after the last
 * write, when a partial line can no longer be completed.
 */
#include "sim/debug_uart.h"

namespace sim {

const char* DebugUart::Read(uint16_t Port, uint8_t Width, uint32_t* Value) {
  if (Width != 1) return "the UART's registers take 8-bit accesses only";
  // Both operands are promoted to int, so a port below the base gives a negative difference and is
  // refused too.
  if (Port - base_ != kLineStatus) return "the debug UART's writer reads the line status register only";
  ++line_status_reads_;
  switch (state_) {
    case DebugUartState::Absent:
      *Value = kNothingDecodes;
      write_allowed_ = false;
      return nullptr;
    case DebugUartState::NeverReady:
      *Value = kLineStatusBusy;
      return nullptr;
    case DebugUartState::Working:
      break;
  }
  *Value = holding_busy_ ? kLineStatusBusy : kLineStatusIdle;
  // After a byte, the first read gives 00h and clears the busy flag; the second gives 60h and
  // permits one write.
  write_allowed_ = !holding_busy_;
  holding_busy_ = false;
  return nullptr;
}

const char* DebugUart::Write(uint16_t Port, uint8_t Width, uint32_t Value) {
  if (Width != 1) return "the UART's registers take 8-bit accesses only";
  if (Port - base_ != kTransmitHolding) return "the debug UART's writer writes the transmit holding register only";
  if (!write_allowed_) {
    return state_ == DebugUartState::Absent ? "written to a UART whose LSR read FFh: nothing decodes the port"
                                            : "written without a read of LSR saying the holding register is empty";
  }
  write_allowed_ = false;
  holding_busy_ = true;
  ++bytes_written_;
  return state_ == DebugUartState::Working ? Receive(static_cast<uint8_t>(Value)) : nullptr;
}

const char* DebugUart::Receive(uint8_t Byte) {
  if (after_cr_) {
    after_cr_ = false;
    if (Byte != '\n') return "CR not followed by LF";
    lines_.push_back(partial_);
    partial_.clear();
    return nullptr;
  }
  if (Byte == '\r') {
    after_cr_ = true;
    return nullptr;
  }
  if (Byte == '\n') return "LF without the CR before it";
  partial_ += static_cast<char>(Byte);
  // Tested after the append, so the offending byte stays in the line.
  if (Byte < 0x20 || Byte > 0x7E) return "a byte outside printable ASCII in a line";
  return nullptr;
}

void DebugUart::Check(Violations& V) const {
  if (!partial_.empty() || after_cr_) V.Report("debug UART: a line without its CR LF: \"" + partial_ + "\"");
}

}  // namespace sim
