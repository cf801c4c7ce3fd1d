// Host back end: every primitive goes to the attached machine. An access with
// no machine attached is a fault of the test, and aborts.
#include <cstdlib>

#include "hw/cpu.h"
#include "hw/host_bus.h"

namespace hw {
namespace {

HostBus* gBus = nullptr;

HostBus& Bus() {
  if (gBus == nullptr) std::abort();
  return *gBus;
}

}  // namespace

void AttachHostBus(HostBus* NewBus) { gBus = NewBus; }

UINT8 IoRead8(UINT16 Port) { return static_cast<UINT8>(Bus().IoRead(Port, 1)); }
UINT16 IoRead16(UINT16 Port) { return static_cast<UINT16>(Bus().IoRead(Port, 2)); }
UINT32 IoRead32(UINT16 Port) { return Bus().IoRead(Port, 4); }
void IoWrite8(UINT16 Port, UINT8 Value) { Bus().IoWrite(Port, 1, Value); }
void IoWrite16(UINT16 Port, UINT16 Value) { Bus().IoWrite(Port, 2, Value); }
void IoWrite32(UINT16 Port, UINT32 Value) { Bus().IoWrite(Port, 4, Value); }

UINT16 MmioRead16(UINT64 Address) { return static_cast<UINT16>(Bus().MmioRead(Address, 2)); }
UINT32 MmioRead32(UINT64 Address) { return Bus().MmioRead(Address, 4); }
void MmioWrite16(UINT64 Address, UINT16 Value) { Bus().MmioWrite(Address, 2, Value); }
void MmioWrite32(UINT64 Address, UINT32 Value) { Bus().MmioWrite(Address, 4, Value); }

UINT64 ReadFlags() { return Bus().ReadFlags(); }
void DisableInterrupts() { Bus().SetInterruptFlag(false); }
void EnableInterrupts() { Bus().SetInterruptFlag(true); }
UINT64 ReadTimeStampCounter() { return Bus().ReadTimeStampCounter(); }
void CpuPause() { Bus().Pause(); }

}  // namespace hw
