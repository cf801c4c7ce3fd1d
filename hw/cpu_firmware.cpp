// Firmware back end: the instructions themselves. Every asm is volatile and
// clobbers memory, so the compiler neither drops a device access nor moves
// ordinary loads and stores across it (a device may look at memory the code
// filled just before the access that starts it).
#include "hw/cpu.h"

namespace hw {

UINT8 IoRead8(UINT16 Port) {
  UINT8 Value;
  asm volatile("inb %w1, %b0" : "=a"(Value) : "Nd"(Port) : "memory");
  return Value;
}

UINT16 IoRead16(UINT16 Port) {
  UINT16 Value;
  asm volatile("inw %w1, %w0" : "=a"(Value) : "Nd"(Port) : "memory");
  return Value;
}

UINT32 IoRead32(UINT16 Port) {
  UINT32 Value;
  asm volatile("inl %w1, %k0" : "=a"(Value) : "Nd"(Port) : "memory");
  return Value;
}

void IoWrite8(UINT16 Port, UINT8 Value) { asm volatile("outb %b0, %w1" : : "a"(Value), "Nd"(Port) : "memory"); }

void IoWrite16(UINT16 Port, UINT16 Value) { asm volatile("outw %w0, %w1" : : "a"(Value), "Nd"(Port) : "memory"); }

void IoWrite32(UINT16 Port, UINT32 Value) { asm volatile("outl %k0, %w1" : : "a"(Value), "Nd"(Port) : "memory"); }

// Device registers: one access of exactly the register's width, never
// merged, split or cached in a register by the compiler.
UINT16 MmioRead16(UINT64 Address) { return *reinterpret_cast<volatile const UINT16*>(Address); }

UINT32 MmioRead32(UINT64 Address) { return *reinterpret_cast<volatile const UINT32*>(Address); }

void MmioWrite16(UINT64 Address, UINT16 Value) { *reinterpret_cast<volatile UINT16*>(Address) = Value; }

void MmioWrite32(UINT64 Address, UINT32 Value) { *reinterpret_cast<volatile UINT32*>(Address) = Value; }

UINT64 ReadFlags() {
  UINT64 Flags;
  asm volatile("pushfq\n\tpopq %0" : "=r"(Flags) : : "memory");
  return Flags;
}

void DisableInterrupts() { asm volatile("cli" : : : "memory"); }

void EnableInterrupts() { asm volatile("sti" : : : "memory"); }

UINT64 ReadTimeStampCounter() {
  UINT32 Low, High;
  asm volatile("rdtsc" : "=a"(Low), "=d"(High) : : "memory");
  return (static_cast<UINT64>(High) << 32) | Low;
}

void CpuPause() { asm volatile("pause" : : : "memory"); }

}  // namespace hw
