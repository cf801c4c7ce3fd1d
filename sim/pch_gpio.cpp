#include "sim/pch_gpio.h"

#include <vector>

namespace sim {
namespace {

// The chipsets' GPIO groups, in group index order.
const std::vector<PchGpio::Group> kSeries1Groups = {
    {0xAF, 0x400, 24}, {0xAF, 0x4C0, 24}, {0xAE, 0x400, 24}, {0xAE, 0x4C0, 24}, {0xAE, 0x580, 13},
    {0xAE, 0x5E8, 24}, {0xAE, 0x6A8, 24}, {0xAE, 0x768, 24}, {0xAC, 0x400, 11}, {0xAD, 0x400, 12},
};
// The position of an entry is its group index, and the pad counts before it give its first slot,
// so reordering entries would make pad numbers name other pads.
const std::vector<PchGpio::Group> kSeries2Groups = {
    {0xAF, 0x400, 24}, {0xAF, 0x4C0, 24}, {0xAE, 0x400, 24}, {0xAE, 0x4C0, 24},
    {0xAE, 0x580, 24}, {0xAC, 0x400, 24}, {0xAC, 0x4C0, 8},  {0xAD, 0x400, 12},
};

constexpr PciLocation kLpcBridge{0, 31, 0};
constexpr uint32_t kIntelVendorId = 0x8086;

}  // namespace

PchGpio::PchGpio(uint8_t Series, uint64_t WindowBase)
    : groups_(Series == 1 ? &kSeries1Groups : Series == 2 ? &kSeries2Groups : nullptr), window_base_(WindowBase) {
  if (groups_ == nullptr) return;
  size_t Pads = 0;
  for (const Group& G : *groups_) Pads += G.PadCount;
  dw0_.assign(Pads, kUnconfiguredPad);
}

// A pad's slot is its number plus the pad counts of the groups before its own. For 0x0105000C in
// series 2 that is group 5, pad 12: 5 × 24 + 12 = slot 132.
std::optional<size_t> PchGpio::SlotOfPad(uint32_t Pad) const {
  if (groups_ == nullptr) return std::nullopt;
  const uint32_t GroupIndex = (Pad >> 16) & 0xFF;
  const uint32_t Number = Pad & 0xFFFF;
  if (GroupIndex >= groups_->size() || Number >= (*groups_)[GroupIndex].PadCount) return std::nullopt;
  size_t Slot = Number;
  for (uint32_t Index = 0; Index < GroupIndex; ++Index) Slot += (*groups_)[Index].PadCount;
  return Slot;
}

std::optional<size_t> PchGpio::SlotAt(uint64_t Address) const {
  if (groups_ == nullptr || Address < window_base_) return std::nullopt;
  const uint64_t Offset = Address - window_base_;
  size_t Slot = 0;
  for (const Group& G : *groups_) {
    const uint64_t GroupBase = (uint64_t{G.PortId} << 16) + G.PadConfigBase;
    if (Offset >= GroupBase && Offset < GroupBase + 8u * G.PadCount && (Offset - GroupBase) % 8 == 0) {
      return Slot + (Offset - GroupBase) / 8;
    }
    Slot += G.PadCount;
  }
  return std::nullopt;
}

std::optional<uint64_t> PchGpio::PadAddress(uint32_t Pad) const {
  if (!HasPad(Pad)) return std::nullopt;
  const Group& G = (*groups_)[(Pad >> 16) & 0xFF];
  return window_base_ + (uint64_t{G.PortId} << 16) + G.PadConfigBase + 8u * (Pad & 0xFFFF);
}

std::optional<uint32_t> PchGpio::PadDw0(uint32_t Pad) const {
  const std::optional<size_t> Slot = SlotOfPad(Pad);
  if (!Slot) return std::nullopt;
  return dw0_[*Slot];
}

bool PchGpio::SetPadDw0(uint32_t Pad, uint32_t Value) {
  const std::optional<size_t> Slot = SlotOfPad(Pad);
  if (!Slot) return false;
  dw0_[*Slot] = Value;
  return true;
}

// A nullptr result also guarantees that Slot holds a value, which Read and Write rely on when they
// dereference it.
const char* PchGpio::Refusal(std::optional<size_t> Slot, uint8_t Width) const {
  if (!Slot) return "no pad configuration dword 0 at this address";
  if (Width != 4) return "pad configuration registers take 32-bit accesses only";
  return nullptr;
}

const char* PchGpio::Read(uint64_t Address, uint8_t Width, uint32_t* Value) {
  const std::optional<size_t> Slot = SlotAt(Address);
  if (const char* Refused = Refusal(Slot, Width)) return Refused;
  *Value = dw0_[*Slot];
  return nullptr;
}

const char* PchGpio::Write(uint64_t Address, uint8_t Width, uint32_t Value) {
  const std::optional<size_t> Slot = SlotAt(Address);
  if (const char* Refused = Refusal(Slot, Width)) return Refused;
  if (!writes_allowed_) return "pad configuration written: the board's pads are not the driver's to change";
  // The receive state follows the pin; software cannot write it.
  uint32_t& Dw0 = dw0_[*Slot];
  // Writing 0x44000200 over 0x44000102 stores 0x44000202, as bit 1 is kept. SetPadDw0 stores the
  // value whole and so can change the level.
  Dw0 = (Value & ~kRxStateHigh) | (Dw0 & kRxStateHigh);
  return nullptr;
}

void SetLpcDeviceId(Board& B, uint16_t DeviceId) {
  for (BoardPciFunction& F : B.Pci) {
    // Neither location ordering before the other means they are equal.
    if (!(F.Location < kLpcBridge) && !(kLpcBridge < F.Location)) {
      // The device ID is stored low byte first: 0x1234 becomes 0x34, 0x12.
      F.Config[2] = DeviceId & 0xFF;
      F.Config[3] = DeviceId >> 8;
      return;
    }
  }
  AddPciId(B, kLpcBridge, kIntelVendorId | (uint32_t{DeviceId} << 16));
}

void SetGpioInput(Board& B, uint32_t Pad, bool High) {
  B.GpioPads[Pad] = PchGpio::kInputPad | (High ? PchGpio::kRxStateHigh : 0);
}

void SetBoardIdStraps(Board& B, uint8_t BoardId) {
  for (uint32_t Bit = 0; Bit < board::kBoardIdStrapCount; ++Bit) {
    SetGpioInput(B, board::kBoardIdStrapPads.Pads[Bit], (BoardId >> Bit) & 1);
  }
}

}  // namespace sim
