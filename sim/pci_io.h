// EFI_PCI_IO_PROTOCOL instances of the simulated PCI bus driver: one per PCI
// function of the board (unless the board says it has none), each on a
// handle of its own, installed in bus, device, function order as the bus
// driver enumerates them. Pci.Read and Pci.Write reach the function's
// configuration space directly (no CF8h/CFCh traffic), within the 256 bytes
// of the conventional space and aligned to the access width, under the same
// rules as the ports: the header's read-only and write-1-to-clear bits, and
// all ones and lost writes where no bridge decodes the function's bus.
// Attributes answers Supported and Get from the board. Changing attributes
// (Set, Enable, Disable), an access outside those rules, a NULL buffer or a
// wrong This is a violation.
//
// Trace, fault names without the arguments:
//   "PciIo(0:2.0).Pci.Read(EfiPciIoWidthUint32, 0h, 10h) -> EFI_SUCCESS"
//   "PciIo(0:2.0).Pci.Read(EfiPciIoWidthUint8, 4h, 1h) -> EFI_SUCCESS 7h"
//   "PciIo(0:2.0).Pci.Write(EfiPciIoWidthUint8, 4h, 1h, 6h) -> EFI_SUCCESS"
//   "PciIo(0:2.0).Attributes(EfiPciIoAttributeOperationSupported, 0h) -> EFI_SUCCESS 4071Ch"
// The data of a single-element access is shown; an injected status is
// returned without the access.
#pragma once

#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/machine.h"
#include "sim/protocol_database.h"
#include "uefi/pci_io.h"

namespace sim {

struct PciIoDevice {
  EFI_PCI_IO_PROTOCOL Protocol{};
  PciLocation Location{};
  uint64_t Supported = 0;
  uint64_t Current = 0;
  EFI_HANDLE Handle = nullptr;
  std::string Name;  // "PciIo(1:0.0)"
};

// "1:0.0"
std::string LocationText(const PciLocation& Location);

class PciIoDevices {
 public:
  void Install(const Board& B, ProtocolDatabase& Protocols);
  PciIoDevice* Find(const EFI_PCI_IO_PROTOCOL* Protocol);
  PciIoDevice* Find(const PciLocation& Location);

 private:
  // Made at once, in room reserved for all: no device moves once its
  // protocol is installed.
  std::vector<PciIoDevice> devices_;
};

}  // namespace sim
