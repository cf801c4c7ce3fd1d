// Device path nodes: a packed chain of nodes, each with a type, a subtype and
// its own 16-bit length, ended by an end-of-entire-path node.
#pragma once

#include <stddef.h>

#include "uefi/base.h"

#pragma pack(push, 1)
struct EFI_DEVICE_PATH_PROTOCOL {
  static constexpr EFI_GUID Guid = {0x09576E91, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
  UINT8 Type;
  UINT8 SubType;
  UINT8 Length[2];  // little-endian, the whole node including this header
};
#pragma pack(pop)
static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4);

constexpr UINT8 HARDWARE_DEVICE_PATH = 0x01;
constexpr UINT8 ACPI_DEVICE_PATH = 0x02;
constexpr UINT8 MESSAGING_DEVICE_PATH = 0x03;
constexpr UINT8 MEDIA_DEVICE_PATH = 0x04;
constexpr UINT8 END_DEVICE_PATH_TYPE = 0x7F;

constexpr UINT8 HW_PCI_DP = 0x01;
constexpr UINT8 ACPI_DP = 0x01;
constexpr UINT8 ACPI_EXTENDED_DP = 0x02;
constexpr UINT8 ACPI_ADR_DP = 0x03;
constexpr UINT8 END_ENTIRE_DEVICE_PATH_SUBTYPE = 0xFF;
constexpr UINT8 END_INSTANCE_DEVICE_PATH_SUBTYPE = 0x01;

constexpr UINT16 kEndDevicePathNodeLength = 4;

inline UINT16 DevicePathNodeLength(const EFI_DEVICE_PATH_PROTOCOL* Node) {
  return static_cast<UINT16>(Node->Length[0] | (Node->Length[1] << 8));
}

// The node kinds of the console paths: a PCI root bridge named by its ACPI
// _HID and _UID, a PCI function below it, and a display output named by its
// ACPI _ADR.
#pragma pack(push, 1)
struct PCI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 Function;
  UINT8 Device;
};

struct ACPI_HID_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 HID;
  UINT32 UID;
};

struct ACPI_ADR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 ADR;
};
#pragma pack(pop)
static_assert(offsetof(PCI_DEVICE_PATH, Function) == 4);
static_assert(offsetof(PCI_DEVICE_PATH, Device) == 5);
static_assert(sizeof(PCI_DEVICE_PATH) == 6);
static_assert(offsetof(ACPI_HID_DEVICE_PATH, HID) == 4);
static_assert(offsetof(ACPI_HID_DEVICE_PATH, UID) == 8);
static_assert(sizeof(ACPI_HID_DEVICE_PATH) == 12);
static_assert(offsetof(ACPI_ADR_DEVICE_PATH, ADR) == 4);
static_assert(sizeof(ACPI_ADR_DEVICE_PATH) == 8);

// A compressed EISA ID with the vendor "PNP": PNP0A03, the PCI host bridge,
// is EisaPnpId(0x0A03) = 0A0341D0h.
constexpr UINT32 EisaPnpId(UINT16 Product) { return 0x41D0u | (static_cast<UINT32>(Product) << 16); }
