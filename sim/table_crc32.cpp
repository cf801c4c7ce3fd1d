/*
 * Computes the CRC one byte at a time through a table built at compile time.
 */
#include "sim/table_crc32.h"

#include <array>

namespace sim {
namespace {

constexpr uint32_t kReflectedPolynomial = 0xEDB88320u;

constexpr std::array<uint32_t, 256> MakeCrc32Table() {
  std::array<uint32_t, 256> Table{};
  for (uint32_t Byte = 0; Byte < 256; ++Byte) {
    // Byte 80h shifts down to 1 in seven steps, and the eighth gives EDB88320h.
    uint32_t Crc = Byte;
    for (int Bit = 0; Bit < 8; ++Bit) Crc = (Crc & 1) != 0 ? (Crc >> 1) ^ kReflectedPolynomial : Crc >> 1;
    Table[Byte] = Crc;
  }
  return Table;
}

constexpr std::array<uint32_t, 256> kCrc32Table = MakeCrc32Table();

}  // namespace

// Empty input gives 0.
uint32_t Crc32(const void* Data, size_t Size) {
  const auto* Bytes = static_cast<const uint8_t*>(Data);
  uint32_t Crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < Size; ++i) Crc = kCrc32Table[(Crc ^ Bytes[i]) & 0xFF] ^ (Crc >> 8);
  return Crc ^ 0xFFFFFFFFu;
}

void UpdateTableCrc32(EFI_TABLE_HEADER& Header) {
  // The field lies inside the summed bytes, so an old value would change the result.
  Header.CRC32 = 0;
  Header.CRC32 = Crc32(&Header, Header.HeaderSize);
}

}  // namespace sim
