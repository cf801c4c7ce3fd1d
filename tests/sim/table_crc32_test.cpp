// The CRC32 of every table header the simulated firmware hands out, checked
// against zlib's CRC32 over a copy of HeaderSize bytes with the field as 0,
// when the tables are built and after the system table changes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "sim/board.h"
#include "sim/notebook.h"
#include "sim/table_crc32.h"

namespace {

uint32_t ExpectedCrc32(const EFI_TABLE_HEADER& Header) {
  std::vector<uint8_t> Copy(Header.HeaderSize);
  std::memcpy(Copy.data(), &Header, Copy.size());
  std::memset(Copy.data() + offsetof(EFI_TABLE_HEADER, CRC32), 0, sizeof(Header.CRC32));
  return static_cast<uint32_t>(crc32(0L, Copy.data(), static_cast<uInt>(Copy.size())));
}

void ExpectSealed(const EFI_TABLE_HEADER& Header, uint32_t HeaderSize, const char* Table) {
  EXPECT_EQ(Header.HeaderSize, HeaderSize) << Table;
  EXPECT_NE(Header.CRC32, 0u) << Table;
  EXPECT_EQ(Header.CRC32, ExpectedCrc32(Header)) << Table;
}

TEST(TableCrc32, IsTheIeeeCrcOfTheCheckString) {
  EXPECT_EQ(sim::Crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(sim::Crc32("", 0), 0u);
}

TEST(TableCrc32, EveryTableHeaderCarriesItsCrc32AndTheSystemTableKeepsItAcrossChanges) {
  sim::Board B = sim::DefaultBoard();
  B.InSmram = true;
  sim::Notebook N(B);
  EFI_SYSTEM_TABLE* St = N.SystemTable();
  ExpectSealed(St->Hdr, sizeof(EFI_SYSTEM_TABLE), "system table");
  ExpectSealed(St->BootServices->Hdr, sizeof(EFI_BOOT_SERVICES), "boot services");
  ExpectSealed(St->RuntimeServices->Hdr, sizeof(EFI_RUNTIME_SERVICES), "runtime services");
  ExpectSealed(N.GetSmmCore().Smst()->Hdr, sizeof(EFI_SMM_SYSTEM_TABLE2), "SMM system table");

  // Each change of the configuration table fields: an added, a replaced and
  // a removed table.
  constexpr EFI_GUID kTable = {0x1234, 5, 6, {7, 8, 9, 10, 11, 12, 13, 14}};
  uint64_t First = 1, Second = 2;
  const uint32_t Built = St->Hdr.CRC32;
  ASSERT_EQ(St->BootServices->InstallConfigurationTable(&kTable, &First), EFI_SUCCESS);
  ExpectSealed(St->Hdr, sizeof(EFI_SYSTEM_TABLE), "system table with a table added");
  EXPECT_NE(St->Hdr.CRC32, Built);
  ASSERT_EQ(St->BootServices->InstallConfigurationTable(&kTable, &Second), EFI_SUCCESS);
  ExpectSealed(St->Hdr, sizeof(EFI_SYSTEM_TABLE), "system table with a table replaced");
  ASSERT_EQ(St->BootServices->InstallConfigurationTable(&kTable, nullptr), EFI_SUCCESS);
  ExpectSealed(St->Hdr, sizeof(EFI_SYSTEM_TABLE), "system table with the table removed");
}

}  // namespace
