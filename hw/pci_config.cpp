#include "hw/pci_config.h"

#include "hw/cpu.h"

namespace hw {
namespace {

// What an access puts back when it is done. The two halves around the data
// port access are functions of their own, shared by every access width
// rather than repeated in each.
struct SavedAccessState {
  UINT64 Flags;
  UINT32 ConfigAddress;
};

SavedAccessState SelectConfigAddress(PciConfigAddress Address) {
  const UINT64 Flags = ReadFlags();
  DisableInterrupts();
  const UINT32 Saved = IoRead32(kPciConfigAddressPort);
  IoWrite32(kPciConfigAddressPort, PciConfigAddressToCf8(Address));
  return {Flags, Saved};
}

void RestoreConfigAddress(SavedAccessState Saved) {
  IoWrite32(kPciConfigAddressPort, Saved.ConfigAddress);
  if ((Saved.Flags & kFlagsInterruptEnable) != 0) {
    EnableInterrupts();
  } else {
    DisableInterrupts();
  }
}

// Runs one data-port access with interrupts off and CONFIG_ADDRESS put back
// afterwards: code interrupted between its own CF8h and CFCh accesses finds
// the port as it left it, and no handler can move CF8h under this access.
template <typename Access>
auto WithConfigAddress(PciConfigAddress Address, Access DataAccess) {
  const SavedAccessState Saved = SelectConfigAddress(Address);
  const auto Result = DataAccess();
  RestoreConfigAddress(Saved);
  return Result;
}

constexpr UINT16 BytePort(PciConfigAddress Address) { return kPciConfigDataPort + (Address & 3); }
constexpr UINT16 WordPort(PciConfigAddress Address) { return kPciConfigDataPort + (Address & 2); }

}  // namespace

UINT8 PciConfigRead8(PciConfigAddress Address) {
  return WithConfigAddress(Address, [&] { return IoRead8(BytePort(Address)); });
}

UINT16 PciConfigRead16(PciConfigAddress Address) {
  return WithConfigAddress(Address, [&] { return IoRead16(WordPort(Address)); });
}

UINT32 PciConfigRead32(PciConfigAddress Address) {
  return WithConfigAddress(Address, [&] { return IoRead32(kPciConfigDataPort); });
}

UINT16 PciConfigWrite16(PciConfigAddress Address, UINT16 Value) {
  return WithConfigAddress(Address, [&] {
    IoWrite16(WordPort(Address), Value);
    return Value;
  });
}

UINT32 PciConfigWrite32(PciConfigAddress Address, UINT32 Value) {
  return WithConfigAddress(Address, [&] {
    IoWrite32(kPciConfigDataPort, Value);
    return Value;
  });
}

}  // namespace hw
