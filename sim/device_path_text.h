// Device paths in the UEFI text syntax, for the simulated firmware's
// EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL, board files and the report.
//
// Text to bytes is strict and knows exactly the node kinds of the console
// paths: Acpi(PNPxxxx,UID), PciRoot(UID), Pci(Device,Function) and
// AcpiAdr(ADR), numbers in decimal or with 0x in hexadecimal. Anything else,
// a stray space included, does not convert.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// One instance, nodes separated by '/', ended by an end-of-entire-path node.
std::optional<std::vector<uint8_t>> DevicePathFromText(const std::string& Text);
// Instances separated by ',' outside parentheses; each but the last ends in
// an end-of-instance node.
std::optional<std::vector<uint8_t>> MultiInstanceDevicePathFromText(const std::string& Text);

// The path as the UEFI standard prints it (PNP0A03 as PciRoot), instances
// separated by ','. Nodes of other kinds print as Path(type,subtype,data);
// a chain that breaks before its end node within Size says where.
std::string DevicePathToText(const uint8_t* Bytes, size_t Size);
inline std::string DevicePathToText(const std::vector<uint8_t>& Bytes) {
  return DevicePathToText(Bytes.data(), Bytes.size());
}

}  // namespace sim
