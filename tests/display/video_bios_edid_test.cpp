// Under the CSM the panel's EDID is read through the video BIOS (VBE/DDC,
// INT 10h AX = 4F15h) into a page below 1 MiB; the graphics driver's
// instance only shows that the panel output exists.
#include <cstring>

#include "display/builtin_edid_table.h"
#include "tests/display/panel_test_support.h"
#include "tests/notebook_fixture.h"

namespace {

using test::Bytes;
using test::PanelBoard;
using test::PanelEdidOf;
using test::PanelsOwnEdid;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr sim::PciLocation kIgd{0, 2, 0};
constexpr sim::PciLocation kPegPort{0, 1, 0};

// The graphics driver publishes entry 7's panel; the video BIOS reads entry 4's.
sim::Board CsmBoard() {
  sim::Board B = PanelBoard(PanelsOwnEdid(7));
  B.LegacyBios.Present = true;
  B.LegacyBios.DdcEdid = PanelsOwnEdid(4);
  return B;
}

const Bytes kVideoBiosPanelEntry(kBuiltInEdidTable[4].Bytes, kBuiltInEdidTable[4].Bytes + 128);

// The register set as the real-mode call sees it, byte for byte, in the
// EFI_DWORD_REGS layout: EAX, EBX, ECX, EDX, ESI, EDI, EFlags, then ES, CS,
// SS, DS, FS, GS, then EBP and ESP.
Bytes DdcReadRegisters(uint16_t Cx, uint16_t Es, uint16_t Di) {
  Bytes R(48, 0);
  R[0] = 0x15, R[1] = 0x4F;            // AX: VBE/DDC
  R[4] = 0x01;                         // BX: read EDID
  R[8] = Cx & 0xFF, R[9] = Cx >> 8;    // CX: the panel's DDC channel
  R[20] = Di & 0xFF, R[21] = Di >> 8;  // DI
  R[28] = Es & 0xFF, R[29] = Es >> 8;  // ES; DX (block 0) and all the rest 0
  return R;
}

Bytes RegisterBytes(const EFI_IA32_REGISTER_SET& Regs) {
  const auto* At = reinterpret_cast<const uint8_t*>(&Regs);
  return Bytes(At, At + sizeof(Regs));
}

class VideoBiosEdidTest : public test::NotebookTest {
 protected:
  std::vector<uint16_t> Int86Functions() {
    std::vector<uint16_t> Out;
    for (const sim::Int86Call& C : N().Display().Bios().Calls()) Out.push_back(static_cast<uint16_t>(C.Before.X.AX));
    return Out;
  }
  bool PanelEdidWritten() {
    return PanelEdidOf(N()) != test::InitialNvsBytes(N(), offsetof(PLATFORM_NVS_AREA, PanelEdid), 128);
  }
};

TEST_F(VideoBiosEdidTest, ReadsTheEdidIntoAPageBelow1MiBAndIdentifiesThat) {
  ASSERT_TRUE(Boot(CsmBoard()).EntryReturned);
  EXPECT_THAT(Calls({"BS.LocateProtocol(EFI_LEGACY", "BS.AllocatePages(AllocateMaxAddress, EfiBootServicesData",
                     "LegacyBios.", "BS.FreePages", "PanelPlatformProtocol.ApplyPanelHook"}),
              ElementsAre("BS.LocateProtocol(EFI_LEGACY_BIOS_PROTOCOL) -> EFI_SUCCESS",
                          "BS.AllocatePages(AllocateMaxAddress, EfiBootServicesData, 1h, FFFFFh) -> EFI_SUCCESS 9F000h",
                          "LegacyBios.Int86(10h, AX 4F15h, BX 1h, CX 800h, DX 0h, ES 9000h, DI F000h) -> 0h, AX 4Fh",
                          "BS.FreePages(9F000h, 1h) -> EFI_SUCCESS",
                          "PanelPlatformProtocol.ApplyPanelHook(0h, 2h, NVS+D93h) -> 0h"));
  ASSERT_EQ(N().Display().Bios().Calls().size(), 1u);
  const sim::Int86Call& Call = N().Display().Bios().Calls()[0];
  EXPECT_TRUE(Call.ThisWasProtocol);
  EXPECT_EQ(Call.Interrupt, 0x10);
  EXPECT_EQ(RegisterBytes(Call.Before), DdcReadRegisters(0x0800, 0x9000, 0xF000));
  // Fresh pages hold AFh; the driver clears the block before the call.
  EXPECT_EQ(Call.DdcBufferAtCall, Bytes(128, 0));
  EXPECT_EQ(PanelEdidOf(N()), kVideoBiosPanelEntry);
}

// CX names the panel's channel to the video BIOS that drives it; without the
// integrated GPU the display selection runs first (its calls are AX 4F14h),
// and with neither GPU there is nobody to ask.
struct TopologyCase {
  const char* Name;
  uint8_t Switchable;
  bool IgdPresent, PegPresent;
  std::vector<uint16_t> Functions;
  uint16_t DdcChannel;
};

class VideoBiosTopologyTest : public VideoBiosEdidTest, public ::testing::WithParamInterface<TopologyCase> {};

TEST_P(VideoBiosTopologyTest, ChannelAndDisplaySelectionFollowGraphicsMode) {
  const TopologyCase& C = GetParam();
  sim::Board B = CsmBoard();
  B.SwitchableGraphics = C.Switchable;
  test::SetVariableByte(B, u"ZorvikConfig", 38, C.Switchable);
  if (!C.IgdPresent) sim::RemovePci(B, kIgd);
  if (!C.PegPresent) sim::RemovePci(B, kPegPort);
  ASSERT_TRUE(Boot(B).EntryReturned);

  EXPECT_THAT(Int86Functions(), ElementsAreArray(C.Functions));
  const auto& Bios = N().Display().Bios().Calls();
  if (C.DdcChannel != 0) {
    ASSERT_FALSE(Bios.empty());
    EXPECT_EQ(RegisterBytes(Bios.back().Before), DdcReadRegisters(C.DdcChannel, 0x9000, 0xF000));
    EXPECT_EQ(PanelEdidOf(N()), kVideoBiosPanelEntry);
  } else {
    // The block stays all zero and identification refuses it.
    EXPECT_FALSE(PanelEdidWritten());
    EXPECT_THAT(Calls({"PanelPlatformProtocol.ApplyPanelHook"}), IsEmpty());
  }
  EXPECT_THAT(Calls({"BS.FreePages"}), ElementsAre("BS.FreePages(9F000h, 1h) -> EFI_SUCCESS"));
}

INSTANTIATE_TEST_SUITE_P(GraphicsModes, VideoBiosTopologyTest,
                         ::testing::Values(TopologyCase{"BothGpus", 1, true, true, {0x4F15}, 0x0800},
                                           TopologyCase{"IntegratedGpuOnly", 1, true, false, {0x4F15}, 0x0800},
                                           TopologyCase{"NotSwitchable", 0, true, true, {0x4F15}, 0x0800},
                                           TopologyCase{"DiscreteGpuOnly", 1, false, true, {0x4F14, 0x4F15}, 0x000B},
                                           TopologyCase{"NeitherGpu", 1, false, false, {0x4F14}, 0}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// AL 4Fh says only that the function is supported; AH 01h that the read
// failed. The page may then hold what the BIOS got of the block before it
// failed, which is no EDID to take, even when it looks like a whole one.
TEST_F(VideoBiosEdidTest, FailedReadLeavesTheBlockZeroAndNothingIdentified) {
  for (const bool WritesOnFailure : {false, true}) {
    SCOPED_TRACE(WritesOnFailure ? "the page holds the panel's EDID" : "the page left as cleared");
    sim::Board B = CsmBoard();
    B.LegacyBios.DdcStatus = 0x014F;
    B.LegacyBios.DdcWritesOnFailure = WritesOnFailure;
    ASSERT_TRUE(Boot(B).EntryReturned);
    EXPECT_THAT(Calls({"LegacyBios.", "BS.FreePages"}),
                ElementsAre("LegacyBios.Int86(10h, AX 4F15h, BX 1h, CX 800h, DX 0h, ES 9000h, DI F000h) -> 0h, AX 14Fh",
                            "BS.FreePages(9F000h, 1h) -> EFI_SUCCESS"));
    EXPECT_FALSE(PanelEdidWritten());
    EXPECT_THAT(Calls({"PanelPlatformProtocol.ApplyPanelHook", "BS.LocateProtocol(IgdOpRegion"}), IsEmpty());
  }
}

// Int86's own result says only whether the thunk saw a BIOS error; the VBE
// status decides.
TEST_F(VideoBiosEdidTest, Int86ResultIsNotWhatDecides) {
  Create(CsmBoard()).GetFaults().FailFrom("LegacyBios.Int86", 1, TRUE);
  ASSERT_TRUE(N().LoadDriver().EntryReturned);
  EXPECT_EQ(PanelEdidOf(N()), kVideoBiosPanelEntry);
}

TEST_F(VideoBiosEdidTest, WithoutAPageBelow1MiBTheVideoBiosIsNotCalled) {
  Create(CsmBoard());
  // Another driver holds all conventional memory below 1 MiB.
  EFI_PHYSICAL_ADDRESS Low = sim::Memory::kLowArenaBase;
  ASSERT_EQ(
      N().GetMemory().AllocatePages(AllocateAddress, EfiReservedMemoryType,
                                    (sim::Memory::kLowArenaEnd - sim::Memory::kLowArenaBase) / EFI_PAGE_SIZE, &Low),
      EFI_SUCCESS);
  ASSERT_TRUE(N().LoadDriver().EntryReturned);
  EXPECT_THAT(Calls({"BS.AllocatePages(AllocateMaxAddress, EfiBootServicesData", "LegacyBios.", "BS.FreePages"}),
              ElementsAre("BS.AllocatePages(AllocateMaxAddress, EfiBootServicesData, 1h, FFFFFh) -> "
                          "EFI_OUT_OF_RESOURCES"));
  EXPECT_FALSE(PanelEdidWritten());
}

TEST_F(VideoBiosEdidTest, FailedFreeOfThePageEndsTheChain) {
  Create(CsmBoard()).GetFaults().FailAt("BS.FreePages", 1, EFI_INVALID_PARAMETER.Value);
  ASSERT_TRUE(N().LoadDriver().EntryReturned);
  EXPECT_THAT(Calls({"LegacyBios.Int86"}), ElementsAre(::testing::EndsWith("-> 0h, AX 4Fh")));
  EXPECT_FALSE(PanelEdidWritten());
  EXPECT_THAT(Calls({"PanelPlatformProtocol.ApplyPanelHook"}), IsEmpty());
  // The page the firmware would not take back is the firmware's concern.
  IgnoreStatus(N().GetMemory().FreePages(0x9F000, 1));
}

}  // namespace
