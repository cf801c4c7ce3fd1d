// What a configuration write does to the standard 64-byte header of a PCI
// function, as the PCI and PCI-to-PCI bridge specifications fix it for
// every function: the registers that identify the function (vendor, device,
// revision, class code, header type, subsystem IDs, capabilities pointer,
// interrupt pin) are read-only, and so are the bits that report what the
// function can do (in the status register, in BIST, the addressing capability
// of a bridge's windows); the status error bits are cleared by a 1 written to
// them and kept by a 0. Bytes past the header are the device's own and take
// writes as written.
#pragma once

#include <cstdint>

namespace sim {

constexpr uint16_t kPciHeaderSize = 0x40;
constexpr uint16_t kPciStatusRegister = 0x06;
constexpr uint16_t kPciHeaderTypeRegister = 0x0E;
// Type 1 (bridge) header: the buses it forwards configuration accesses to.
constexpr uint16_t kPciPrimaryBusRegister = 0x18;
constexpr uint16_t kPciSecondaryBusRegister = 0x19;
constexpr uint16_t kPciSubordinateBusRegister = 0x1A;
constexpr uint16_t kPciSecondaryStatusRegister = 0x1E;

// Bits 6:0 of the header type register; bit 7 marks a multi-function device.
constexpr uint8_t kPciHeaderLayoutMask = 0x7F;
constexpr uint8_t kPciHeaderTypeDevice = 0x00;
constexpr uint8_t kPciHeaderTypeBridge = 0x01;

// The byte at Offset of a function whose header type register holds
// HeaderType, after a write of Written over Old.
uint8_t PciByteAfterWrite(uint8_t HeaderType, uint16_t Offset, uint8_t Old, uint8_t Written);

}  // namespace sim
