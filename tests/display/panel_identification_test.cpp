// Panel identification: which EDID reaches PanelEdid, the panel record and
// PanelHActive, the panel hook, the S3 boot-script entries for the
// integrated GPU byte for byte, and the EDIDs that are refused.
#include "display/panel_identification.h"

#include <cstring>

#include "display/builtin_edid_table.h"
#include "s3/boot_script_format.h"
#include "sim/boot_script_decoder.h"
#include "tests/board_addresses.h"
#include "tests/display/panel_test_support.h"
#include "tests/notebook_fixture.h"
#include "tests/s3/s3_test_support.h"

namespace {

using test::Bytes;
using test::PanelBoard;
using test::PanelEdidOf;
using test::PanelsOwnEdid;
using test::UnknownPanelEdid;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr size_t kPanelEdidOffset = offsetof(PLATFORM_NVS_AREA, PanelEdid);
constexpr size_t kPanelRecordOffset = offsetof(PLATFORM_NVS_AREA, PanelRecord);
constexpr size_t kPanelIndexOffset = offsetof(PLATFORM_NVS_AREA, PanelIndex);
constexpr size_t kPanelHActiveOffset = offsetof(PLATFORM_NVS_AREA, PanelHActive);
constexpr size_t kPanelHookFlagsOffset = offsetof(PLATFORM_NVS_AREA, PanelHookFlags);

Bytes Entry(size_t Index) { return Bytes(kBuiltInEdidTable[Index].Bytes, kBuiltInEdidTable[Index].Bytes + 128); }

// The three resume entries for the integrated GPU with BAR0 at A0000000h, as
// the table holds them after its 13-byte header: a 16-bit memory write of
// 0006h to its command register, a 32-bit write of the BAR, and a 32-bit
// read-write that ORs in bit 3 of the panel power control register.
// The GPU's command register and BAR0 in the PCI Express window, then the
// panel power control register behind BAR0 (A0000000h).
const std::string kIgdVendorIdRead = "MMIO.Read16(" + test::PciExpressHex(0, 2, 0, 0x00) + ")";
const Bytes kResumeEntries = test::Cat({
    {0x02, 0x00, 0x15, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},
    test::Le(test::PciExpressAddress(0, 2, 0, 0x04), 8),
    {0x06, 0x00},
    {0x02, 0x00, 0x17, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},
    test::Le(test::PciExpressAddress(0, 2, 0, 0x10), 8),
    {0x00, 0x00, 0x00, 0xA0},
    {0x03, 0x00, 0x17, 0x02, 0x00, 0x00, 0x00, 0x04, 0x72, 0x0C, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,
     0xF7, 0xFF, 0xFF, 0xFF},
});
constexpr uint32_t kScriptHeaderLength = 13;

// The boot-script bytes after the header; empty when no table was created.
Bytes ScriptEntries(sim::Notebook& N) {
  const uint64_t Control = sim::DxeBootScriptControlAddress(N);
  if (Control == 0) return {};
  const sim::BootScriptControlFields C = sim::ReadBootScriptControl(Control);
  if (C.ScriptBase == 0) return {};
  const auto* At = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(C.ScriptBase)) + kScriptHeaderLength;
  return Bytes(At, At + (C.ScriptLength - kScriptHeaderLength));
}

class PanelIdentificationTest : public test::NotebookTest {
 protected:
  Bytes Nvs(size_t Offset, size_t Length) { return test::NvsBytes(N(), Offset, Length); }
  Bytes InitialNvs(size_t Offset, size_t Length) { return test::InitialNvsBytes(N(), Offset, Length); }
  uint16_t PanelHActive() { return N().NvsArea()->PanelHActive; }
};

struct IdentityCase {
  const char* Name;
  Bytes PanelSends;
  Bytes PanelEdid;  // what identification writes
  int PanelIndex;
  uint16_t HActive;
  bool ResumeEntries;
};

class IdentityTest : public PanelIdentificationTest, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(IdentityTest, PublishesTheEdidRecordIndexAndWidth) {
  const IdentityCase& C = GetParam();
  ASSERT_TRUE(Boot(PanelBoard(C.PanelSends)).EntryReturned);
  EXPECT_EQ(PanelEdidOf(N()), C.PanelEdid);
  EXPECT_EQ(Nvs(kPanelRecordOffset, 24), test::kPanelRecords[C.PanelIndex]);
  EXPECT_EQ(N().NvsArea()->PanelIndex, C.PanelIndex);
  EXPECT_EQ(PanelHActive(), C.HActive);
  EXPECT_EQ(ScriptEntries(N()), C.ResumeEntries ? kResumeEntries : Bytes{});
  // The three oldest panels need nothing on resume: the GPU is not even asked.
  EXPECT_EQ(Calls({kIgdVendorIdRead}).size(), C.ResumeEntries ? 1u : 0u);
}

Bytes WithClassCode(Bytes Edid, uint8_t ClassCode) {
  Edid[101] = ClassCode;
  sim::FixEdidChecksum(Edid);
  return Edid;
}

INSTANTIATE_TEST_SUITE_P(
    Panels, IdentityTest,
    ::testing::Values(
        // Entry 5's panel with its maker's own ID, product code and serial:
        // entry 5 goes to PanelEdid whole.
        IdentityCase{"Entry5", PanelsOwnEdid(5), Entry(5), 2, 1920, true},
        IdentityCase{"Entry0", PanelsOwnEdid(0), Entry(0), 0, 1920, false},
        IdentityCase{"Entry1", PanelsOwnEdid(1), Entry(1), 2, 1920, false},
        IdentityCase{"Entry2", PanelsOwnEdid(2), Entry(2), 1, 3840, false},
        IdentityCase{"Entry3", PanelsOwnEdid(3), Entry(3), 2, 1920, true},
        IdentityCase{"Entry6", PanelsOwnEdid(6), Entry(6), 1, 3840, true},
        IdentityCase{"Entry10", PanelsOwnEdid(10), Entry(10), 2, 1920, true},
        // Panels outside the table keep their own EDID and get the record of their class.
        IdentityCase{"UnknownClass1E", UnknownPanelEdid(0x1E), UnknownPanelEdid(0x1E), 1, 1920, true},
        IdentityCase{"UnknownClass1B", UnknownPanelEdid(0x1B), UnknownPanelEdid(0x1B), 0, 1920, true},
        IdentityCase{"UnknownClass00", UnknownPanelEdid(0x00), UnknownPanelEdid(0x00), 0, 1920, true},
        IdentityCase{"UnknownClass42", UnknownPanelEdid(0x42), UnknownPanelEdid(0x42), 0, 1920, true},
        // Entry 0's model text padded 0Ah 20h instead of 20h 0Ah is another panel.
        IdentityCase{"SameTextOtherPadding", sim::BuiltInEdidWith(0, {{124, 0x0A}, {125, 0x20}}),
                     sim::BuiltInEdidWith(0, {{124, 0x0A}, {125, 0x20}}), 0, 1920, true},
        // The record follows the class code of the EDID written, not the panel's own.
        IdentityCase{"Entry4SentWithAnotherClass", WithClassCode(PanelsOwnEdid(4), 0x1E), Entry(4), 2, 1920, true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// PanelHActive from the first detailed timing: byte 56 and bits 7:4 of byte
// 58, with the low bits of byte 58 (the horizontal blank) left out.
TEST_F(PanelIdentificationTest, PanelWidthTakesOnlyTheActivePixelBitsOfByte58) {
  Bytes Edid = UnknownPanelEdid(0x19);
  Edid[56] = 0x56;
  Edid[58] = 0xAF;
  sim::FixEdidChecksum(Edid);
  ASSERT_TRUE(Boot(PanelBoard(Edid)).EntryReturned);
  EXPECT_EQ(PanelHActive(), 0x0A56);
}

// Refused EDIDs write nothing: PanelEdid, PanelIndex, PanelHActive and
// PanelHookFlags keep what the platform had, PanelRecord keeps record 0,
// and neither the hook, the GPU nor the OpRegion hears of it. Bytes that end
// early end where an inaccessible page begins.
struct RefusedCase {
  const char* Name;
  std::optional<Bytes> Edid;
  std::optional<uint32_t> SizeOfEdid;
};

class RefusedEdidTest : public PanelIdentificationTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedEdidTest, WritesNothing) {
  sim::BoardEdidInstance I =
      test::EdidInstance(sim::IntegratedGpuOutputPath(test::kIntegratedPanelAdr), GetParam().Edid);
  I.SizeOfEdid = GetParam().SizeOfEdid;
  ASSERT_TRUE(Boot(PanelBoard({I})).EntryReturned);
  EXPECT_EQ(Nvs(kPanelEdidOffset, 128), InitialNvs(kPanelEdidOffset, 128));
  EXPECT_EQ(Nvs(kPanelIndexOffset, 1), InitialNvs(kPanelIndexOffset, 1));
  EXPECT_EQ(Nvs(kPanelHActiveOffset, 2), InitialNvs(kPanelHActiveOffset, 2));
  EXPECT_EQ(Nvs(kPanelHookFlagsOffset, 1), InitialNvs(kPanelHookFlagsOffset, 1));
  EXPECT_EQ(Nvs(kPanelRecordOffset, 24), test::kPanelRecords[0]);
  EXPECT_THAT(Calls({"PanelPlatformProtocol.ApplyPanelHook", "MMIO.", "BS.LocateProtocol(IgdOpRegion"}), IsEmpty());
  EXPECT_EQ(ScriptEntries(N()), Bytes{});
}

Bytes Truncated(Bytes Edid, size_t Size) {
  Edid.resize(Size);
  return Edid;
}

INSTANTIATE_TEST_SUITE_P(
    Edids, RefusedEdidTest,
    ::testing::Values(RefusedCase{"WrongChecksum", sim::BuiltInEdidWith(5, {{60, 0x41}}, true), std::nullopt},
                      RefusedCase{"HeaderEndingIn01h", sim::BuiltInEdidWith(5, {{7, 0x01}}), std::nullopt},
                      RefusedCase{"HeaderStartingWithFFh", sim::BuiltInEdidWith(5, {{0, 0xFF}}), std::nullopt},
                      RefusedCase{"All127BytesThereAre", Truncated(PanelsOwnEdid(5), 127), std::nullopt},
                      RefusedCase{"SizeOfEdid127Before128GoodBytes", PanelsOwnEdid(5), 127},
                      RefusedCase{"SizeOfEdid0", PanelsOwnEdid(5), 0},
                      RefusedCase{"NoBytesAtAll", Bytes{}, std::nullopt},
                      RefusedCase{"NullEdidPointer", std::nullopt, 128}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(PanelIdentificationTest, LongerEdidsAreReadForTheirBaseBlockOnly) {
  Bytes Edid = PanelsOwnEdid(5);
  Edid[126] = 1;  // an extension block follows
  sim::FixEdidChecksum(Edid);
  Bytes WithExtension = Edid;
  WithExtension.resize(256, 0xEE);
  ASSERT_TRUE(Boot(PanelBoard(WithExtension)).EntryReturned);
  EXPECT_EQ(PanelEdidOf(N()), Entry(5));
}

TEST_F(PanelIdentificationTest, GpuThatDoesNotAnswerGetsNoResumeEntries) {
  Create(PanelBoard(UnknownPanelEdid(0x19))).GetFaults().FailFrom(kIgdVendorIdRead, 1, 0xFFFF);
  ASSERT_TRUE(N().LoadDriver().EntryReturned);
  EXPECT_THAT(Calls({"MMIO."}), ElementsAre(kIgdVendorIdRead + " -> FFFFh"));
  EXPECT_EQ(ScriptEntries(N()), Bytes{});
  EXPECT_EQ(PanelEdidOf(N()), UnknownPanelEdid(0x19));
}

// The BAR's flag bits 3:0 are not part of the address restored on resume.
// A BAR0 whose address bits are 0 is not assigned yet: replayed, the entries
// would decode the GPU over low memory, so none is recorded, and the panel
// is installed all the same.
struct Bar0Case {
  const char* Name;
  uint32_t Bar0;
  bool ResumeEntries;
};

class ResumeEntriesBar0Test : public PanelIdentificationTest, public ::testing::WithParamInterface<Bar0Case> {};

TEST_P(ResumeEntriesBar0Test, CarryTheBarWithoutItsFlagsOrAreLeftOutWhileItIsUnassigned) {
  const Bar0Case& C = GetParam();
  sim::Board B = PanelBoard(PanelsOwnEdid(8));
  for (auto& F : B.Pci) {
    if (F.Location.Device == 2) {
      for (unsigned i = 0; i < 4; ++i) F.Config[0x10 + i] = static_cast<uint8_t>(C.Bar0 >> (8 * i));
    }
  }
  ASSERT_TRUE(Boot(B).EntryReturned);
  // BAR0 is read before the table is created for the first entry.
  const std::string Bar0Read = "MMIO.Read32(" + test::PciExpressHex(0, 2, 0, 0x10) + ")";
  std::vector<std::string> Expected = {kIgdVendorIdRead + " -> 8086h", Bar0Read + " -> " + sim::Hex(C.Bar0)};
  if (C.ResumeEntries) {
    Expected.push_back(
        "BS.AllocatePages(AllocateMaxAddress, EfiReservedMemoryType, 4h, FFFFFFFFh) -> EFI_SUCCESS 33FFB000h");
  }
  EXPECT_THAT(Calls({"MMIO.", "BS.AllocatePages(AllocateMaxAddress, EfiReservedMemoryType, 4h"}),
              ::testing::ElementsAreArray(Expected));
  const uint32_t Base = C.Bar0 & 0xFFFFFFF0;
  if (C.ResumeEntries) {
    EXPECT_THAT(sim::DecodeDxeBootScript(N()).Entries,
                ElementsAre(sim::MemWrite(EfiBootScriptWidthUint16, test::PciExpressAddress(0, 2, 0, 0x04), 0x0006),
                            sim::MemWrite(EfiBootScriptWidthUint32, test::PciExpressAddress(0, 2, 0, 0x10), Base),
                            sim::MemReadWrite(EfiBootScriptWidthUint32, Base + 0xC7204, 0x00000008, 0xFFFFFFF7)));
  } else {
    EXPECT_EQ(ScriptEntries(N()), Bytes{});
  }
  EXPECT_EQ(PanelEdidOf(N()), Entry(8));
  EXPECT_THAT(Calls({"PanelPlatformProtocol.ApplyPanelHook"}), ::testing::SizeIs(1));
}

INSTANTIATE_TEST_SUITE_P(Cases, ResumeEntriesBar0Test,
                         ::testing::Values(Bar0Case{"FlagsCleared", 0xB130000C, true},
                                           Bar0Case{"LowestAddressBit", 0x00000010, true},
                                           Bar0Case{"UnassignedWithFlags", 0x0000000C, false},
                                           Bar0Case{"Unassigned", 0x00000000, false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Without a boot script table the entries are simply missing; the panel is
// identified all the same.
TEST_F(PanelIdentificationTest, BootScriptThatTakesNoEntryChangesNothingElse) {
  sim::Board B = PanelBoard(PanelsOwnEdid(5));
  B.PcdProtocolPresent = false;
  ASSERT_TRUE(Boot(B).EntryReturned);
  EXPECT_EQ(PanelEdidOf(N()), Entry(5));
  EXPECT_EQ(N().NvsArea()->PanelIndex, 2);
  EXPECT_THAT(Calls({"PanelPlatformProtocol.ApplyPanelHook"}),
              ElementsAre("PanelPlatformProtocol.ApplyPanelHook(0h, 2h, NVS+D93h) -> 0h"));
  EXPECT_EQ(ScriptEntries(N()), Bytes{});
}

// The hook gets 0, PanelIndex and the NVS block, after everything it may
// read there is in place.
TEST_F(PanelIdentificationTest, HookIsCalledOnceWithTheBlockAndTheFieldsInPlace) {
  ASSERT_TRUE(Boot(PanelBoard(PanelsOwnEdid(6))).EntryReturned);
  EXPECT_THAT(Calls({"PanelPlatformProtocol.ApplyPanelHook"}),
              ElementsAre("PanelPlatformProtocol.ApplyPanelHook(0h, 1h, NVS+D93h) -> 0h"));
  ASSERT_EQ(N().Display().PanelHookCalls().size(), 1u);
  const sim::PanelHookCall& Call = N().Display().PanelHookCalls()[0];
  EXPECT_EQ(Call.Block, N().NvsRegion().Data() + 0xD93);
  const auto AtCall = [&](size_t Offset, size_t Length) {
    return Bytes(Call.NvsAtCall.begin() + Offset, Call.NvsAtCall.begin() + Offset + Length);
  };
  EXPECT_EQ(AtCall(kPanelEdidOffset, 128), Entry(6));
  EXPECT_EQ(AtCall(kPanelRecordOffset, 24), test::kPanelRecords[1]);
  EXPECT_EQ(AtCall(kPanelIndexOffset, 1), Bytes{1});
  EXPECT_EQ(AtCall(kPanelHActiveOffset, 2), (Bytes{0x00, 0x0F}));
}

TEST_F(PanelIdentificationTest, HookResultSetsPanelHookFlagsBit0AndNeverClearsIt) {
  const struct {
    uint8_t Result, FlagsBefore, FlagsAfter;
  } kCases[] = {{1, 0x00, 0x01}, {0x80, 0xFE, 0xFF}, {0, 0x01, 0x01}, {0, 0xA4, 0xA4}};
  for (const auto& C : kCases) {
    sim::Board B = PanelBoard(PanelsOwnEdid(5));
    B.PanelHookResult = C.Result;
    B.NvsBytes[kPanelHookFlagsOffset] = C.FlagsBefore;
    ASSERT_TRUE(Boot(B).EntryReturned);
    EXPECT_EQ(N().NvsArea()->PanelHookFlags, C.FlagsAfter) << "hook returned " << int(C.Result);
  }
}

TEST_F(PanelIdentificationTest, WithoutTheIntegratedGpuTheOpRegionIsLeftAlone) {
  sim::Board B = PanelBoard(PanelsOwnEdid(5));
  sim::RemovePci(B, {0, 2, 0});
  ASSERT_TRUE(Boot(B).EntryReturned);
  EXPECT_EQ(PanelEdidOf(N()), Entry(5));
  EXPECT_THAT(Calls({"BS.LocateProtocol(IgdOpRegion"}), IsEmpty());
  EXPECT_FALSE(test::OpRegionWritten(N()));
}

// IdentifyPanel's status, called as discovery calls it.
class IdentifyPanelStatusTest : public PanelIdentificationTest {
 protected:
  // A notebook whose driver found no panel, so identification is the test's to run.
  void BootWithoutPanel(sim::Board B) {
    B.Display.EdidInstances.clear();
    ASSERT_TRUE(Boot(B).EntryReturned);
  }
  EFI_STATUS Identify(Bytes Edid) {
    edid_ = std::move(Edid);
    const PANEL_EDID_DESCRIPTOR Descriptor = {static_cast<UINT32>(edid_.size()), edid_.data()};
    return IdentifyPanel(&Descriptor);
  }
  Bytes edid_;
};

TEST_F(IdentifyPanelStatusTest, RefusedEdidIsUnsupported) {
  BootWithoutPanel(sim::DefaultBoard());
  EXPECT_EQ(Identify(sim::BuiltInEdidWith(5, {{7, 0x01}})), EFI_UNSUPPORTED);
  const PANEL_EDID_DESCRIPTOR NoEdid = {128, nullptr};
  EXPECT_EQ(IdentifyPanel(&NoEdid), EFI_UNSUPPORTED);
}

TEST_F(IdentifyPanelStatusTest, WithoutTheIntegratedGpuItIsSuccess) {
  sim::Board B = sim::DefaultBoard();
  sim::RemovePci(B, {0, 2, 0});
  B.Display.IgdOpRegion.Protocol = sim::Presence::Absent;
  BootWithoutPanel(B);
  EXPECT_EQ(Identify(PanelsOwnEdid(5)), EFI_SUCCESS);
}

TEST_F(IdentifyPanelStatusTest, OtherwiseItIsTheOpRegionUpdatesStatus) {
  sim::Board B = sim::DefaultBoard();
  B.Display.IgdOpRegion.Protocol = sim::Presence::Absent;
  BootWithoutPanel(B);
  const unsigned Registrations = N().GetFaults().Calls("BS.RegisterProtocolNotify");
  N().GetFaults().FailAt("BS.RegisterProtocolNotify", Registrations + 1, EFI_OUT_OF_RESOURCES.Value);
  EXPECT_EQ(Identify(PanelsOwnEdid(5)), EFI_OUT_OF_RESOURCES);
}

}  // namespace
