// The notebook's debug UART as the debug image drives it: a 16550 at
// board::kDebugUartPort that the platform has set up. It is strict about the
// little the driver may do: read the line status register (LSR, base + 5)
// and write the transmit holding register (THR, base + 0), one byte at a
// time, a write only after a read of LSR said the holding register is
// empty. Any other register, width or order is a violation.
//
// After each byte the holding register is busy for one LSR read (00h), then
// empty again (60h: THRE and TEMT), so a writer that does not wait is caught.
// An absent UART reads FFh, as a port nothing decodes does, and drops what
// is written; a stuck one reads 00h for ever.
//
// What is written is taken apart into lines at CR LF. A line holds printable
// ASCII only; a CR not followed by LF, a LF without its CR, another control
// byte, or a line left without its end when the boot ends is a violation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "sim/trace.h"

namespace sim {

enum class DebugUartState { Working, Absent, NeverReady };

class DebugUart final : public IoDevice {
 public:
  static constexpr uint16_t kRegisterCount = 8;
  static constexpr uint16_t kTransmitHolding = 0;
  static constexpr uint16_t kLineStatus = 5;
  static constexpr uint8_t kLineStatusIdle = 0x60;  // THRE | TEMT
  static constexpr uint8_t kLineStatusBusy = 0x00;
  static constexpr uint8_t kNothingDecodes = 0xFF;

  DebugUart(uint16_t Base, DebugUartState State) : base_(Base), state_(State) {}

  uint16_t Base() const { return base_; }
  DebugUartState State() const { return state_; }
  // The lines received, each without its CR LF.
  const std::vector<std::string>& Lines() const { return lines_; }
  // What came after the last CR LF.
  const std::string& UnfinishedLine() const { return partial_; }
  uint64_t LineStatusReads() const { return line_status_reads_; }
  uint64_t BytesWritten() const { return bytes_written_; }
  // End of boot: a line left without its CR LF.
  void Check(Violations& V) const;

  // IoDevice
  const char* Read(uint16_t Port, uint8_t Width, uint32_t* Value) override;
  const char* Write(uint16_t Port, uint8_t Width, uint32_t Value) override;

 private:
  const char* Receive(uint8_t Byte);

  uint16_t base_;
  DebugUartState state_;
  bool holding_busy_ = false;
  // The last LSR read said the holding register takes a byte, and none was
  // written since.
  bool write_allowed_ = false;
  bool after_cr_ = false;
  std::string partial_;
  std::vector<std::string> lines_;
  uint64_t line_status_reads_ = 0;
  uint64_t bytes_written_ = 0;
};

}  // namespace sim
