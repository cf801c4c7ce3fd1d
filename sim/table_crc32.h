// The CRC32 that UEFI table headers carry: the IEEE 802.3 CRC (reflected
// polynomial EDB88320h, initial value and final XOR FFFFFFFFh), computed
// over the table's HeaderSize bytes with the header's CRC32 field taken as 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "uefi/base.h"

namespace sim {

uint32_t Crc32(const void* Data, size_t Size);

// Recomputes Header's CRC32. Called whenever the simulator builds or changes
// the table that starts with Header.
void UpdateTableCrc32(EFI_TABLE_HEADER& Header);

// A table that every notebook fills alike (a service table, the SMM system
// table): filled, with its CRC32, once per process.
template <typename Table, void (*FillTable)(Table*)>
const Table& FilledOnce() {
  static const Table Once = [] {
    Table T{};
    FillTable(&T);
    UpdateTableCrc32(T.Hdr);
    return T;
  }();
  return Once;
}

}  // namespace sim
