#include "sim/pch_gpio.h"

#include <vector>

#include "hw/board_profile.h"

namespace sim {
namespace {

struct Group {
  uint8_t PortId;
  uint16_t PadConfigBase;
  uint16_t PadCount;
};

// The chipsets' GPIO groups, in group index order.
const std::vector<Group> kSeries1Groups = {
    {0xAF, 0x400, 24}, {0xAF, 0x4C0, 24}, {0xAE, 0x400, 24}, {0xAE, 0x4C0, 24}, {0xAE, 0x580, 13},
    {0xAE, 0x5E8, 24}, {0xAE, 0x6A8, 24}, {0xAE, 0x768, 24}, {0xAC, 0x400, 11}, {0xAD, 0x400, 12},
};
const std::vector<Group> kSeries2Groups = {
    {0xAF, 0x400, 24}, {0xAF, 0x4C0, 24}, {0xAE, 0x400, 24}, {0xAE, 0x4C0, 24},
    {0xAE, 0x580, 24}, {0xAC, 0x400, 24}, {0xAC, 0x4C0, 8},  {0xAD, 0x400, 12},
};

constexpr PciLocation kLpcBridge{0, 31, 0};
constexpr uint32_t kIntelVendorId = 0x8086;
constexpr uint32_t kBoardIdStrap0 = 0x0105000C;

}  // namespace

PchGpio::PchGpio(uint8_t Series) {
  const std::vector<Group>* Groups = Series == 1 ? &kSeries1Groups : Series == 2 ? &kSeries2Groups : nullptr;
  if (Groups == nullptr) return;
  for (uint32_t Index = 0; Index < Groups->size(); ++Index) {
    const Group& G = (*Groups)[Index];
    for (uint32_t Pad = 0; Pad < G.PadCount; ++Pad) {
      const uint64_t Address = board::kPchPrivateConfigBase + (uint64_t{G.PortId} << 16) + G.PadConfigBase + 8 * Pad;
      address_of_[(Index << 16) | Pad] = Address;
      dw0_[Address] = kUnconfiguredPad;
    }
  }
}

std::optional<uint32_t> PchGpio::PadDw0(uint32_t Pad) const {
  auto It = address_of_.find(PadKey(Pad));
  if (It == address_of_.end()) return std::nullopt;
  return dw0_.at(It->second);
}

bool PchGpio::SetPadDw0(uint32_t Pad, uint32_t Value) {
  auto It = address_of_.find(PadKey(Pad));
  if (It == address_of_.end()) return false;
  dw0_[It->second] = Value;
  return true;
}

const char* PchGpio::Refusal(uint64_t Address, uint8_t Width) const {
  if (dw0_.count(Address) == 0) return "no pad configuration dword 0 at this address";
  if (Width != 4) return "pad configuration registers take 32-bit accesses only";
  return nullptr;
}

const char* PchGpio::Read(uint64_t Address, uint8_t Width, uint32_t* Value) {
  if (const char* Refused = Refusal(Address, Width)) return Refused;
  *Value = dw0_[Address];
  return nullptr;
}

const char* PchGpio::Write(uint64_t Address, uint8_t Width, uint32_t Value) {
  if (const char* Refused = Refusal(Address, Width)) return Refused;
  if (!writes_allowed_) return "pad configuration written: the board's pads are not the driver's to change";
  // The receive state follows the pin; software cannot write it.
  uint32_t& Dw0 = dw0_[Address];
  Dw0 = (Value & ~kRxStateHigh) | (Dw0 & kRxStateHigh);
  return nullptr;
}

void SetLpcDeviceId(Board& B, uint16_t DeviceId) {
  for (BoardPciFunction& F : B.Pci) {
    if (!(F.Location < kLpcBridge) && !(kLpcBridge < F.Location)) {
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
  for (uint32_t Bit = 0; Bit < 4; ++Bit) SetGpioInput(B, kBoardIdStrap0 + Bit, (BoardId >> Bit) & 1);
}

}  // namespace sim
