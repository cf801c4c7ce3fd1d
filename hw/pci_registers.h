// Registers of the PCI configuration header that every function carries,
// and the bits of them this driver reads or changes.
#pragma once

#include <stddef.h>

#include "uefi/base.h"

namespace hw {

constexpr UINTN kPciVendorIdRegister = 0x00;  // vendor ID, device ID in the upper half
constexpr UINTN kPciCommandRegister = 0x04;
constexpr UINTN kPciBar0Register = 0x10;
constexpr UINTN kPciBar1Register = 0x14;
constexpr UINTN kPciSecondaryBusRegister = 0x19;        // type 1 (bridge) header
constexpr UINTN kPciSubsystemVendorIdRegister = 0x2C;   // subsystem ID in the upper half

constexpr UINT16 kCommandIoSpace = 0x0001;
constexpr UINT16 kCommandMemorySpace = 0x0002;
constexpr UINT16 kCommandBusMaster = 0x0004;

// Base address register: bit 0 set for I/O space; for memory, bits 2:1 give
// the type (10b: 64 bits wide, the upper half in the next BAR) and bits 3:0
// are flags, not address.
constexpr UINT32 kBarIoSpace = 0x00000001u;
constexpr UINT32 kBarMemoryTypeMask = 0x00000006u;
constexpr UINT32 kBarMemoryType64 = 0x00000004u;
constexpr UINT32 kBarMemoryBaseMask = 0xFFFFFFF0u;

// Class codes of devices that decode the legacy VGA ranges: a VGA-compatible
// display controller, and a VGA-compatible device built before class codes
// were defined.
constexpr UINT8 kPciClassDisplay = 0x03;
constexpr UINT8 kPciSubclassVga = 0x00;
constexpr UINT8 kPciProgrammingInterfaceVga = 0x00;
constexpr UINT8 kPciClassOld = 0x00;
constexpr UINT8 kPciSubclassOldVga = 0x01;

// The standard 64-byte header; the part after the class code depends on the
// header type.
struct PCI_DEVICE_HEADER {
  UINT16 VendorId;
  UINT16 DeviceId;
  UINT16 Command;
  UINT16 Status;
  UINT8 RevisionId;
  UINT8 ProgrammingInterface;
  UINT8 SubClass;
  UINT8 BaseClass;
  UINT8 CacheLineSize;
  UINT8 LatencyTimer;
  UINT8 HeaderType;
  UINT8 Bist;
  UINT32 HeaderTypeSpecific[12];
};
static_assert(offsetof(PCI_DEVICE_HEADER, Command) == kPciCommandRegister);
static_assert(offsetof(PCI_DEVICE_HEADER, ProgrammingInterface) == 0x09);
static_assert(offsetof(PCI_DEVICE_HEADER, SubClass) == 0x0A);
static_assert(offsetof(PCI_DEVICE_HEADER, BaseClass) == 0x0B);
static_assert(offsetof(PCI_DEVICE_HEADER, HeaderTypeSpecific) == kPciBar0Register);
static_assert(sizeof(PCI_DEVICE_HEADER) == 64);

}  // namespace hw
