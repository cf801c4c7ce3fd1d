// The simulated video BIOS behind INT 10h: the DDC read writes the board's
// EDID into ES:DI only on success and only inside a page the caller holds
// below 1 MiB; every call is recorded with its registers; anything it does
// not model is a violation.
#include "sim/legacy_bios.h"

#include <cstring>

#include "tests/notebook_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class LegacyBiosTest : public test::NotebookTest {
 protected:
  void SetUp() override {
    sim::Board B;
    B.LegacyBios.Present = true;
    B.LegacyBios.DdcEdid = std::vector<uint8_t>(128);
    // 80h to FFh: all different and none zero, so a shifted or shortened copy shows up against the
    // zeroed page.
    for (size_t i = 0; i < 128; ++i) B.LegacyBios.DdcEdid[i] = static_cast<uint8_t>(0x80 + i);
    Create(B);
  }

  BOOLEAN Call(uint8_t Interrupt, EFI_IA32_REGISTER_SET& Regs) {
    EFI_LEGACY_BIOS_PROTOCOL* Bios = N().Display().Bios().Protocol();
    return Bios->Int86(Bios, Interrupt, &Regs);
  }

  // A real-mode pointer is ES * 16 + DI: 9F080h becomes ES 9F08h, DI 0h. This works for buffers
  // below 1 MiB, as the casts keep 16 bits. Clearing the set first gives DX 0, block 0, and leaves
  // no stray bytes for the memcmp of whole sets.
  static EFI_IA32_REGISTER_SET DdcRead(uint64_t Buffer) {
    EFI_IA32_REGISTER_SET R;
    std::memset(&R, 0, sizeof(R));
    R.X.AX = 0x4F15;
    R.X.BX = 0x0001;
    R.X.CX = 0x0800;
    R.X.ES = static_cast<uint16_t>(Buffer >> 4);
    R.X.DI = static_cast<uint16_t>(Buffer & 0xF);
    return R;
  }

  uint64_t LowPage() {
    // On entry the highest address allowed, here the last byte below 1 MiB; on return the page
    // found. The caller frees it.
    EFI_PHYSICAL_ADDRESS Page = 0xFFFFF;
    EXPECT_EQ(N().GetMemory().AllocatePages(AllocateMaxAddress, EfiBootServicesData, 1, &Page), EFI_SUCCESS);
    std::memset(reinterpret_cast<void*>(Page), 0, 4096);
    return Page;
  }
};

TEST_F(LegacyBiosTest, DdcReadWritesTheBoardsEdidAndRecordsBothRegisterSets) {
  const uint64_t Page = LowPage();
  EFI_IA32_REGISTER_SET R = DdcRead(Page + 0x80);
  // A register the call has no use for; both records must carry it unchanged in all 32 bits.
  R.E.ESI = 0x12345678;
  const EFI_IA32_REGISTER_SET Before = R;
  EXPECT_EQ(Call(0x10, R), FALSE);
  EXPECT_EQ(uint16_t{R.X.AX}, 0x004F);
  const auto* Written = reinterpret_cast<const uint8_t*>(Page + 0x80);
  EXPECT_EQ(std::vector<uint8_t>(Written, Written + 128), N().GetBoard().LegacyBios.DdcEdid);
  EXPECT_EQ(Written[-1], 0);
  EXPECT_EQ(Written[128], 0);

  ASSERT_EQ(N().Display().Bios().Calls().size(), 1u);
  const sim::Int86Call& C = N().Display().Bios().Calls()[0];
  EXPECT_EQ(std::memcmp(&C.Before, &Before, sizeof(Before)), 0);
  EFI_IA32_REGISTER_SET After = Before;
  After.X.AX = 0x004F;
  EXPECT_EQ(std::memcmp(&C.After, &After, sizeof(After)), 0);
  IgnoreStatus(N().GetMemory().FreePages(Page, 1));
}

// A failed read writes nothing, unless the board's BIOS leaves what it read.
TEST_F(LegacyBiosTest, FailedDdcReadWritesOnlyWhereTheBiosLeavesItsBytes) {
  for (const bool WritesOnFailure : {false, true}) {
    SCOPED_TRACE(WritesOnFailure);
    sim::Board B;
    B.LegacyBios.Present = true;
    B.LegacyBios.DdcStatus = 0x014F;
    B.LegacyBios.DdcEdid = std::vector<uint8_t>(128, 0xEE);
    B.LegacyBios.DdcWritesOnFailure = WritesOnFailure;
    // Replaces the notebook that SetUp made, so the page below has to be allocated after it.
    Create(B);
    const uint64_t Page = LowPage();
    EFI_IA32_REGISTER_SET R = DdcRead(Page);
    Call(0x10, R);
    EXPECT_EQ(uint16_t{R.X.AX}, 0x014F);
    EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(Page), reinterpret_cast<uint8_t*>(Page) + 128),
              std::vector<uint8_t>(128, WritesOnFailure ? 0xEE : 0));
    IgnoreStatus(N().GetMemory().FreePages(Page, 1));
  }
}

TEST_F(LegacyBiosTest, WhatTheVideoBiosCannotDoIsAViolation) {
  const uint64_t Page = LowPage();
  // The first buffer starts 64 bytes before the page's end, so the second half of the 128 bytes
  // would fall outside. Its expected text holds as long as LowPage returns 9F000h.
  struct {
    uint8_t Interrupt;
    EFI_IA32_REGISTER_SET Regs;
    const char* Reason;
  } Cases[] = {
      {0x10, DdcRead(Page + 4096 - 64), "ES:DI 9FFC0h is not inside an allocated page below 1 MiB"},
      {0x10, DdcRead(0x20000), "ES:DI 20000h is not inside an allocated page below 1 MiB"},
      {0x10, DdcRead(Page), nullptr},
      {0x13, DdcRead(Page), "interrupt not modeled"},
  };
  // DdcRead has no block parameter, so the third case gets its DX, and the reason that goes with
  // it, here.
  Cases[2].Regs.X.DX = 1;
  Cases[2].Reason = "only reading EDID block 0 (BL 01h, DX 0h) is modeled";
  for (auto& C : Cases) {
    N().GetViolations().Clear();
    Call(C.Interrupt, C.Regs);
    EXPECT_EQ(uint16_t{C.Regs.X.AX}, 0x014F) << C.Reason;
    ASSERT_EQ(N().GetViolations().List().size(), 1u) << C.Reason;
    EXPECT_THAT(N().GetViolations().List()[0], ::testing::EndsWith(C.Reason));
  }
  // The first case must not have written even the 64 bytes that fit.
  EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(Page), reinterpret_cast<uint8_t*>(Page) + 4096),
            std::vector<uint8_t>(4096, 0));
  N().GetViolations().Clear();
  IgnoreStatus(N().GetMemory().FreePages(Page, 1));
}

// Mappings are used again once given back: the next holder finds its page
// as a fresh one, zero before its bytes, whatever the last one left there.
TEST(ForeignBytes, AMappingUsedAgainHoldsNothingOfTheLastHolder) {
  constexpr size_t kPage = 4096;
  uint8_t* Page = nullptr;
  {
    sim::ForeignBytes First(std::vector<uint8_t>(100, 0xEE));
    // The bytes lie flush against the end of their page, so going back a page from their end gives
    // its start. Everything before them is filled with 55h, the leftover that must not reach
    // Second; the braces give the mapping back before Second asks for one.
    Page = First.Data() + 100 - kPage;
    std::memset(Page, 0x55, kPage - 100);
  }
  sim::ForeignBytes Second({1, 2, 3});
  ASSERT_EQ(Second.Data() + 3 - kPage, Page);  // the same mapping
  EXPECT_EQ(std::vector<uint8_t>(Page, Second.Data()), std::vector<uint8_t>(kPage - 3, 0));
  EXPECT_EQ(std::vector<uint8_t>(Second.Data(), Second.Data() + 3), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(Second.Unchanged());
}

TEST(ForeignBytes, ReadingPastTheEndFaults) {
  sim::ForeignBytes Bytes({1, 2, 3});
  EXPECT_EQ(Bytes.Data()[2], 3);
  // Byte 3 is the first one of the next page, which is not accessible. volatile keeps the unused
  // read from being optimized away, and the death test runs it in a child process.
  EXPECT_DEATH(
      {
        volatile uint8_t Past = Bytes.Data()[3];
        (void)Past;
      },
      "");
}

}  // namespace
