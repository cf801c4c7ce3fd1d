// The PCH's GPIO communities in the chipset private configuration window:
// configuration dword 0 of every pad of the chipset series' groups, at
// window base | port ID shl 16 | (group's pad configuration base + 8 × pad).
// Strict: only a 32-bit access to an existing pad's dword 0 is served;
// anything else in the window (dword 1, other community registers, a pad
// past its group's end, a narrower access) is refused. Writes are refused
// too unless a test allows them: no boot may reconfigure the board's pads.
//
// Pads are named in GpioPad form (group index in bits 16-23, pad number in
// bits 0-15); the series tag in bits 24-31 is ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "hw/board_profile.h"
#include "sim/board.h"
#include "sim/machine.h"

namespace sim {

class PchGpio final : public MmioDevice {
 public:
  // 256 sideband ports of 64 KiB each.
  static constexpr uint64_t kWindowSize = 16ull << 20;
  // A pad the board leaves alone: GPIO mode, transmit and receive disabled.
  static constexpr uint32_t kUnconfiguredPad = 0x44000300;
  // A GPIO input: transmit disabled, receive enabled; bit 1 is the level.
  static constexpr uint32_t kInputPad = 0x44000100;
  static constexpr uint32_t kRxStateHigh = 1u << 1;

  // A group of pads: its sideband port, where its pads' configuration
  // registers begin in the port's space, and how many pads it has.
  struct Group {
    uint8_t PortId;
    uint16_t PadConfigBase;
    uint16_t PadCount;
  };

  // Series 1 or 2; any other value has no communities. The window lies
  // where the board profile places it unless a test places it elsewhere.
  explicit PchGpio(uint8_t Series, uint64_t WindowBase = board::kPchPrivateConfigBase);

  uint64_t WindowBase() const { return window_base_; }

  bool HasPad(uint32_t Pad) const { return SlotOfPad(Pad).has_value(); }
  // Where the pad's dword 0 lies in the window, or none without such a pad.
  std::optional<uint64_t> PadAddress(uint32_t Pad) const;
  std::optional<uint32_t> PadDw0(uint32_t Pad) const;
  // False when the series has no such pad.
  bool SetPadDw0(uint32_t Pad, uint32_t Value);
  void AllowWrites(bool Allowed) { writes_allowed_ = Allowed; }

  // MmioDevice; addresses are absolute.
  const char* Read(uint64_t Address, uint8_t Width, uint32_t* Value) override;
  const char* Write(uint64_t Address, uint8_t Width, uint32_t Value) override;

 private:
  // Where the pad's dword 0 is kept in dw0_, or none for a pad the series
  // does not have or an address that is no pad's dword 0.
  std::optional<size_t> SlotOfPad(uint32_t Pad) const;
  std::optional<size_t> SlotAt(uint64_t Address) const;
  const char* Refusal(std::optional<size_t> Slot, uint8_t Width) const;

  const std::vector<Group>* groups_ = nullptr;
  uint64_t window_base_;
  std::vector<uint32_t> dw0_;  // every pad, group by group
  bool writes_allowed_ = false;
};

// Board helpers: the LPC bridge 0:31.0's device ID (the bridge is added when
// the board has none), a pad configured as a GPIO input at a level, and the
// board profile's four board ID strap pads as inputs giving BoardId.
void SetLpcDeviceId(Board& B, uint16_t DeviceId);
void SetGpioInput(Board& B, uint32_t Pad, bool High);
void SetBoardIdStraps(Board& B, uint8_t BoardId);

}  // namespace sim
