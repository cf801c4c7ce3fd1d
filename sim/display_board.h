// The graphics side of a board: the EDID Discovered instances the graphics
// drivers publish (each on a handle with or without a device path, installed
// at start or later), the IGD OpRegion, the platform configuration protocol
// whose installation the deferred OpRegion update waits for, and the order
// of what happens after the driver's entry. Plus the builders tests use to
// write device paths and EDIDs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <vector>

namespace sim {

enum class Presence { AtStart, Later, Absent };

struct BoardEdidInstance {
  // The path's bytes as they stand in memory; none: the handle has no
  // EFI_DEVICE_PATH_PROTOCOL.
  std::optional<std::vector<uint8_t>> DevicePath;
  // The bytes Edid points at; none: a NULL Edid pointer.
  std::optional<std::vector<uint8_t>> Edid;
  // SizeOfEdid; none: the number of bytes.
  std::optional<uint32_t> SizeOfEdid;
  bool AtStart = true;
};

struct BoardIgdOpRegion {
  Presence Protocol = Presence::Absent;
  bool NullPointer = false;  // the protocol's OpRegion member is NULL
  // Bytes of the 8 KiB OpRegion before the driver runs; the rest holds a
  // pseudo-random fill.
  std::map<uint16_t, uint8_t> Bytes;
};

struct LaterEvent {
  enum Kind { kEdidInstance, kIgdOpRegion, kPlatformConfigProtocol } What;
  size_t Index = 0;  // of the EDID instance
};

struct BoardDisplay {
  std::vector<BoardEdidInstance> EdidInstances;
  BoardIgdOpRegion IgdOpRegion;
  Presence PlatformConfigProtocol = Presence::Absent;
  // What happens after the entry, in order. Empty: every EDID instance not
  // present at start in board order, then the OpRegion, then the platform
  // configuration protocol, each when it is Later.
  std::vector<LaterEvent> Later;
};

// Device path nodes, each a whole node with its header.
std::vector<uint8_t> PciRootNode(uint32_t Uid = 0);
std::vector<uint8_t> PciNode(uint8_t Device, uint8_t Function);
std::vector<uint8_t> AcpiAdrNode(const std::vector<uint32_t>& Adrs);
std::vector<uint8_t> EndInstanceNode();
std::vector<uint8_t> EndEntireNode();
// The nodes back to back, with an end-of-entire-path node after them.
std::vector<uint8_t> DevicePathOf(std::initializer_list<std::vector<uint8_t>> Nodes);
// PciRoot(0)/Pci(2,0)/AcpiAdr(Adr): a display output of the integrated GPU.
std::vector<uint8_t> IntegratedGpuOutputPath(uint32_t Adr);

// Built-in EDID entry Entry of the driver's table, with Changes applied and
// the checksum made right again unless KeepChecksum.
std::vector<uint8_t> BuiltInEdidWith(size_t Entry, const std::map<size_t, uint8_t>& Changes = {},
                                     bool KeepChecksum = false);
void FixEdidChecksum(std::vector<uint8_t>& Edid);

}  // namespace sim
