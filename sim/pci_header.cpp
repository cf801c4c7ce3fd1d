#include "sim/pci_header.h"

#include <array>

namespace sim {
namespace {

struct ByteRule {
  uint8_t ReadOnly = 0;         // bits a write leaves as they are
  uint8_t WriteOneToClear = 0;  // bits a 1 clears and a 0 leaves
};
using HeaderRules = std::array<ByteRule, kPciHeaderSize>;

// Status: bits 0-7 (reserved, interrupt status, capabilities list, 66 MHz,
// fast back-to-back) and 9-10 (DEVSEL timing) report; bit 8 (master data
// parity error) and 11-15 (target aborts, master abort, system error,
// detected parity error) latch errors until software writes 1 to them.
constexpr uint16_t kStatusReadOnly = 0x06FF;
constexpr uint16_t kStatusWriteOneToClear = 0xF900;
// BIST: only bit 6 (start) takes a write.
constexpr uint8_t kBistReadOnly = 0xBF;
// Bits 3:0 of a bridge's I/O and memory base and limit registers give the
// window's addressing capability, not address.
constexpr uint8_t kWindowCapabilityBits = 0x0F;

constexpr void SetReadOnly(HeaderRules& Rules, uint16_t First, uint16_t Last, uint8_t Bits = 0xFF) {
  for (uint16_t Offset = First; Offset <= Last; ++Offset) Rules[Offset].ReadOnly = Bits;
}

constexpr void SetStatus(HeaderRules& Rules, uint16_t Offset) {
  for (uint16_t i = 0; i < 2; ++i) {
    Rules[Offset + i] = {static_cast<uint8_t>(kStatusReadOnly >> (8 * i)),
                         static_cast<uint8_t>(kStatusWriteOneToClear >> (8 * i))};
  }
}

// 00h-0Fh, the same in every header type.
constexpr HeaderRules CommonRules() {
  HeaderRules Rules{};
  SetReadOnly(Rules, 0x00, 0x03);  // vendor ID, device ID
  SetStatus(Rules, kPciStatusRegister);
  SetReadOnly(Rules, 0x08, 0x0B);  // revision ID, class code
  SetReadOnly(Rules, kPciHeaderTypeRegister, kPciHeaderTypeRegister);
  SetReadOnly(Rules, 0x0F, 0x0F, kBistReadOnly);
  return Rules;
}

constexpr HeaderRules DeviceRules() {
  HeaderRules Rules = CommonRules();
  SetReadOnly(Rules, 0x28, 0x2F);  // CardBus CIS pointer, subsystem vendor ID, subsystem ID
  SetReadOnly(Rules, 0x34, 0x3B);  // capabilities pointer, reserved
  SetReadOnly(Rules, 0x3D, 0x3F);  // interrupt pin, Min_Gnt, Max_Lat
  return Rules;
}

constexpr HeaderRules BridgeRules() {
  HeaderRules Rules = CommonRules();
  SetReadOnly(Rules, 0x1C, 0x1D, kWindowCapabilityBits);  // I/O base, I/O limit
  SetStatus(Rules, kPciSecondaryStatusRegister);
  SetReadOnly(Rules, 0x20, 0x20, kWindowCapabilityBits);  // memory base
  SetReadOnly(Rules, 0x22, 0x22, kWindowCapabilityBits);  // memory limit
  SetReadOnly(Rules, 0x24, 0x24, kWindowCapabilityBits);  // prefetchable memory base
  SetReadOnly(Rules, 0x26, 0x26, kWindowCapabilityBits);  // prefetchable memory limit
  SetReadOnly(Rules, 0x34, 0x37);                         // capabilities pointer, reserved
  SetReadOnly(Rules, 0x3D, 0x3D);                         // interrupt pin
  return Rules;
}

constexpr HeaderRules kCommonRules = CommonRules();
constexpr HeaderRules kDeviceRules = DeviceRules();
constexpr HeaderRules kBridgeRules = BridgeRules();

// A header of another type (CardBus) keeps only the rules common to all.
const HeaderRules& RulesOf(uint8_t HeaderType) {
  switch (HeaderType & kPciHeaderLayoutMask) {
    case kPciHeaderTypeDevice:
      return kDeviceRules;
    case kPciHeaderTypeBridge:
      return kBridgeRules;
    default:
      return kCommonRules;
  }
}

}  // namespace

uint8_t PciByteAfterWrite(uint8_t HeaderType, uint16_t Offset, uint8_t Old, uint8_t Written) {
  if (Offset >= kPciHeaderSize) return Written;
  const ByteRule Rule = RulesOf(HeaderType)[Offset];
  const uint8_t Kept = Old & (Rule.ReadOnly | (Rule.WriteOneToClear & ~Written));
  const uint8_t Taken = Written & ~(Rule.ReadOnly | Rule.WriteOneToClear);
  return static_cast<uint8_t>(Kept | Taken);
}

}  // namespace sim
