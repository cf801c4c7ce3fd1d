// Console output selection on the simulated notebook: which paths the setup
// options choose, how each is merged into "ConOut", and what a stored
// "ConOut" the operating system may have written cannot do.
#include <algorithm>
#include <string>
#include <vector>

#include "core/setup_variables.h"
#include "tests/device_path_bytes.h"
#include "tests/notebook_fixture.h"
#include "uefi/guids.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using sim::Board;
using sim::DefaultBoard;
using test::Bytes;
using test::Instances;
using test::kIgdPanelPath;
using test::kIgdPath;
using test::kPegPanelBridgedPath;
using test::kPegPanelPath;
using test::kPegPath;

constexpr int kLbcMissing = -1;
constexpr int kLbcTooLong = -2;
constexpr int kLbcTooShort = -3;

const std::string kIgdPanelText = "Acpi(PNP0A03,0)/Pci(0x2,0x0)/AcpiAdr(0x80010160)";
const std::string kPegPanelText = "PciRoot(0x0)/Pci(0x1,0x0)/Pci(0x0,0x0)/AcpiAdr(0x80010100)";
const std::string kPegPanelBridgedText = "PciRoot(0x0)/Pci(0x1,0x0)/Pci(0x0,0x0)/Pci(0x0,0x0)/AcpiAdr(0x80010100)";

std::string Converted(const std::string& Text, const Bytes& Path) {
  return "DevicePathFromText.ConvertTextToDevicePath(\"" + Text + "\") -> " + sim::Hex(Path.size()) + " bytes";
}

Board SetupBoard(int Lbc, uint8_t PrimaryDisplay) {
  Board B = DefaultBoard();
  test::SetVariableByte(B, u"SaSetup", kSaSetupPrimaryDisplay, PrimaryDisplay);
  switch (Lbc) {
    case kLbcMissing: test::RemoveVariable(B, u"LBC"); break;
    case kLbcTooLong: test::ResizeVariable(B, u"LBC", kLbcSize + 1); break;
    case kLbcTooShort: test::ResizeVariable(B, u"LBC", kLbcMode); break;
    default: test::SetVariableByte(B, u"LBC", kLbcMode, static_cast<uint8_t>(Lbc));
  }
  return B;
}

Board WithConOut(Board B, const Bytes& Value, uint32_t Attributes = 7) {
  B.Variables.push_back({u"ConOut", EFI_GLOBAL_VARIABLE, Attributes, Value});
  return B;
}

class ConsoleOutputTest : public test::NotebookTest {
 protected:
  const sim::StoredVariable* ConOut() { return N().GetVariables().Find(u"ConOut", EFI_GLOBAL_VARIABLE); }
  Bytes ConOutBytes() { return ConOut() != nullptr ? ConOut()->Data : Bytes(); }
  std::vector<std::string> ConOutAccesses() {
    return Calls({"RT.GetVariable(\"ConOut\"", "RT.SetVariable(\"ConOut\""});
  }
  // The service calls of the console selection: from the first conversion
  // up to the boot status byte that the main sequence writes next.
  std::vector<std::string> ConsoleSelectionCalls() {
    const std::vector<std::string> All = ServiceCalls();
    auto Begin = std::find_if(All.begin(), All.end(),
                              [](const std::string& E) { return E.rfind("DevicePathFromText.", 0) == 0; });
    auto End = std::find(Begin, All.end(), "EcAccessProtocol.Read(46h) -> Ch");
    return std::vector<std::string>(Begin, End);
  }
  void BootAndExpect(const Board& B, const Bytes& ConOutAfter, uint32_t Attributes) {
    ASSERT_TRUE(Boot(B).EntryReturned);
    ASSERT_NE(ConOut(), nullptr);
    EXPECT_EQ(ConOutBytes(), ConOutAfter);
    EXPECT_EQ(ConOut()->Attributes, Attributes);
  }
};

// The choice table: "LBC" byte 4 (or an unusable "LBC") and "SaSetup" byte
// 255 pick the list; the lists' texts are converted in order.
struct ChoiceCase {
  const char* Name;
  int Lbc;
  uint8_t PrimaryDisplay;
  std::vector<std::string> Conversions;
  Bytes ConOut;  // empty: "ConOut" neither read nor written
};

class ConsolePathChoiceTest : public ConsoleOutputTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ConsolePathChoiceTest, AbsentConOutBecomesTheChosenPaths) {
  const ChoiceCase& C = GetParam();
  ASSERT_TRUE(Boot(SetupBoard(C.Lbc, C.PrimaryDisplay)).EntryReturned);
  EXPECT_THAT(Calls({"DevicePathFromText."}), ElementsAreArray(C.Conversions));
  if (C.ConOut.empty()) {
    EXPECT_THAT(ConOutAccesses(), IsEmpty());
    EXPECT_THAT(Calls({"BS.LocateProtocol(EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL)"}), IsEmpty());
    EXPECT_EQ(ConOut(), nullptr);
    return;
  }
  ASSERT_NE(ConOut(), nullptr);
  EXPECT_EQ(ConOutBytes(), C.ConOut);
  EXPECT_EQ(ConOut()->Attributes, 0x07u);
}

INSTANTIATE_TEST_SUITE_P(
    SetupOptions, ConsolePathChoiceTest,
    ::testing::Values(
        ChoiceCase{"PanelIgd", 1, 0, {Converted(kIgdPanelText, kIgdPanelPath)}, kIgdPanelPath},
        ChoiceCase{"LbcMissingIgd", kLbcMissing, 0, {Converted(kIgdPanelText, kIgdPanelPath)}, kIgdPanelPath},
        ChoiceCase{"LbcTooLongIgd", kLbcTooLong, 0, {Converted(kIgdPanelText, kIgdPanelPath)}, kIgdPanelPath},
        ChoiceCase{"LbcTooShortIgd", kLbcTooShort, 0, {Converted(kIgdPanelText, kIgdPanelPath)}, kIgdPanelPath},
        ChoiceCase{"PanelSwitchable", 1, 4, {Converted(kIgdPanelText, kIgdPanelPath)}, kIgdPanelPath},
        ChoiceCase{"PanelPeg",
                   1,
                   1,
                   {Converted(kPegPanelText, kPegPanelPath), Converted(kPegPanelBridgedText, kPegPanelBridgedPath)},
                   Instances({kPegPanelPath, kPegPanelBridgedPath})},
        ChoiceCase{"DeviceIgd", 0, 0, {Converted("Acpi(PNP0A03,0)/Pci(0x2,0x0)", kIgdPath)}, kIgdPath},
        ChoiceCase{"DeviceSwitchable", 0, 4, {Converted("Acpi(PNP0A03,0)/Pci(0x2,0x0)", kIgdPath)}, kIgdPath},
        ChoiceCase{"DevicePeg", 2, 1, {Converted("PciRoot(0x0)/Pci(0x1,0x0)/Pci(0x0,0x0)", kPegPath)}, kPegPath},
        ChoiceCase{"PrimaryPci", 1, 2, {}, {}},
        ChoiceCase{"PrimaryAuto", 0, 3, {}, {}},
        ChoiceCase{"Primary5", 1, 5, {}, {}},
        ChoiceCase{"PrimaryFF", 1, 0xFF, {}, {}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(ConsoleOutputTest, PathAlreadyStoredAsSecondInstanceIsNotWritten) {
  const Bytes Stored = Instances({kPegPath, kIgdPanelPath});
  ASSERT_TRUE(Boot(WithConOut(SetupBoard(1, 0), Stored)).EntryReturned);
  // The stored value is read with the size the first call reports; each
  // instance is copied and compared, then everything is freed.
  EXPECT_THAT(ConsoleSelectionCalls(),
              ElementsAre(Converted(kIgdPanelText, kIgdPanelPath),
                          "RT.GetVariable(\"ConOut\", EFI_GLOBAL_VARIABLE, 0h) -> EFI_BUFFER_TOO_SMALL 3Ah",
                          "BS.AllocatePool(EfiBootServicesData, 3Ah) -> EFI_SUCCESS",
                          "RT.GetVariable(\"ConOut\", EFI_GLOBAL_VARIABLE, 3Ah) -> EFI_SUCCESS 3Ah",
                          "BS.AllocatePool(EfiBootServicesData, 1Ch) -> EFI_SUCCESS", "BS.FreePool() -> EFI_SUCCESS",
                          "BS.AllocatePool(EfiBootServicesData, 1Eh) -> EFI_SUCCESS", "BS.FreePool() -> EFI_SUCCESS",
                          "BS.FreePool() -> EFI_SUCCESS", "BS.FreePool() -> EFI_SUCCESS"));
  EXPECT_EQ(ConOutBytes(), Stored);
  EXPECT_EQ(N().GetVariables().NonVolatileWrites(), 0u);
}

TEST_F(ConsoleOutputTest, LongerPathStartingWithTheNewOneIsAnotherInstance) {
  BootAndExpect(WithConOut(SetupBoard(0, 0), kIgdPanelPath), Instances({kIgdPanelPath, kIgdPath}), 7);
}

TEST_F(ConsoleOutputTest, BothPegPanelPathsFollowTheEarlierInstancesAndOnlyWhenAbsent) {
  BootAndExpect(WithConOut(SetupBoard(1, 1), kIgdPanelPath),
                Instances({kIgdPanelPath, kPegPanelPath, kPegPanelBridgedPath}), 7);
  BootAndExpect(WithConOut(SetupBoard(1, 1), Instances({kIgdPath, kPegPanelBridgedPath})),
                Instances({kIgdPath, kPegPanelBridgedPath, kPegPanelPath}), 7);
  EXPECT_THAT(ConOutAccesses(),
              ElementsAre("RT.GetVariable(\"ConOut\", EFI_GLOBAL_VARIABLE, 0h) -> EFI_BUFFER_TOO_SMALL 40h",
                          "RT.GetVariable(\"ConOut\", EFI_GLOBAL_VARIABLE, 40h) -> EFI_SUCCESS 40h",
                          "RT.SetVariable(\"ConOut\", EFI_GLOBAL_VARIABLE, 7h, 64h) -> EFI_SUCCESS",
                          "RT.GetVariable(\"ConOut\", EFI_GLOBAL_VARIABLE, 0h) -> EFI_BUFFER_TOO_SMALL 64h",
                          "RT.GetVariable(\"ConOut\", EFI_GLOBAL_VARIABLE, 64h) -> EFI_SUCCESS 64h"));
}

TEST_F(ConsoleOutputTest, MergedValueKeepsTheStoredAttributes) {
  BootAndExpect(WithConOut(SetupBoard(1, 0), kPegPath, 0x03), Instances({kPegPath, kIgdPanelPath}), 0x03);
}

TEST_F(ConsoleOutputTest, NextBootFindsThePathsAndWritesNothing) {
  ASSERT_TRUE(Boot(SetupBoard(1, 1)).EntryReturned);
  const Board Second = N().NextBoot();
  ASSERT_TRUE(Boot(Second).EntryReturned);
  EXPECT_EQ(ConOutBytes(), Instances({kPegPanelPath, kPegPanelBridgedPath}));
  EXPECT_THAT(Calls({"RT.SetVariable"}), IsEmpty());
}

TEST_F(ConsoleOutputTest, WithoutTheTextConverterConOutIsLeftAlone) {
  Board B = WithConOut(SetupBoard(1, 0), kPegPath);
  B.DevicePathFromTextPresent = false;
  ASSERT_TRUE(Boot(B).EntryReturned);
  EXPECT_THAT(Calls({"BS.LocateProtocol(EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL)"}),
              ElementsAre("BS.LocateProtocol(EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL) -> EFI_NOT_FOUND"));
  EXPECT_THAT(ConOutAccesses(), IsEmpty());
  EXPECT_EQ(ConOutBytes(), kPegPath);
}

// A text the converter refuses adds nothing and touches no variable; the
// next text of the list is still added.
TEST_F(ConsoleOutputTest, TextThatDoesNotConvertLeavesConOutAndTheNextTextGoesOn) {
  Create(WithConOut(SetupBoard(1, 1), kIgdPath, 0x03));
  N().GetFaults().FailAt("DevicePathFromText.ConvertTextToDevicePath", 1, 0);
  ASSERT_TRUE(N().LoadDriver().EntryReturned);
  EXPECT_THAT(Calls({"DevicePathFromText."}),
              ElementsAre("DevicePathFromText.ConvertTextToDevicePath(\"" + kPegPanelText + "\") -> NULL",
                          Converted(kPegPanelBridgedText, kPegPanelBridgedPath)));
  EXPECT_EQ(ConOutBytes(), Instances({kIgdPath, kPegPanelBridgedPath}));
  EXPECT_EQ(ConOut()->Attributes, 0x03u);
}

TEST_F(ConsoleOutputTest, FailedWriteIsNotReportedAndTheNextTextIsMergedWithWhatIsStored) {
  Create(WithConOut(SetupBoard(1, 1), kIgdPath));
  // The first SetVariable of the boot is the first text's merge.
  N().GetFaults().FailAt("RT.SetVariable", 1, EFI_DEVICE_ERROR.Value);
  ASSERT_TRUE(N().LoadDriver().EntryReturned);
  EXPECT_THAT(Calls({"RT.SetVariable"}),
              ElementsAre("RT.SetVariable(\"ConOut\", EFI_GLOBAL_VARIABLE, 7h, 3Ah) -> EFI_DEVICE_ERROR",
                          "RT.SetVariable(\"ConOut\", EFI_GLOBAL_VARIABLE, 7h, 40h) -> EFI_SUCCESS"));
  EXPECT_EQ(ConOutBytes(), Instances({kIgdPath, kPegPanelBridgedPath}));
}

// A stored "ConOut" that cannot be a device path within the size it was read
// with is of no use to any console: it is replaced by the new path alone,
// keeping its attributes. Behind every pool buffer the simulator leaves
// bytes that read as an end node, so a walk past the size would accept the
// value and merge into it instead.
struct RefusedConOutCase {
  const char* Name;
  Bytes Stored;
};

class RefusedConOutTest : public ConsoleOutputTest, public ::testing::WithParamInterface<RefusedConOutCase> {};

TEST_P(RefusedConOutTest, IsReplacedByTheNewPathAlone) {
  const Bytes& Stored = GetParam().Stored;
  BootAndExpect(WithConOut(SetupBoard(1, 0), Stored, 0x03), kIgdPanelPath, 0x03);
  EXPECT_THAT(ConOutAccesses(),
              ElementsAre("RT.GetVariable(\"ConOut\", EFI_GLOBAL_VARIABLE, 0h) -> EFI_BUFFER_TOO_SMALL " +
                              sim::Hex(Stored.size()),
                          "RT.GetVariable(\"ConOut\", EFI_GLOBAL_VARIABLE, " + sim::Hex(Stored.size()) +
                              ") -> EFI_SUCCESS " + sim::Hex(Stored.size()),
                          "RT.SetVariable(\"ConOut\", EFI_GLOBAL_VARIABLE, 3h, 1Eh) -> EFI_SUCCESS"));
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, RefusedConOutTest,
    ::testing::Values(
        RefusedConOutCase{"NoEndNodeWithinItsSize", test::Join({test::kPciRoot0, test::PciNode(1, 0)})},
        RefusedConOutCase{"EndNodeCutShort", test::Join({test::PciNode(1, 0), {0x7F, 0xFF}})},
        RefusedConOutCase{"NodeRunningPastItsSize", test::Join({test::PciNode(1, 0), {0x01, 0x01, 0x0A, 0x00}})},
        RefusedConOutCase{"NodeOfLengthZero", test::Join({{0x01, 0x01, 0x00, 0x00}, test::kEndEntire})},
        RefusedConOutCase{"NodeShorterThanItsHeader", test::Join({{0x01, 0x01, 0x02, 0x00}, test::kEndEntire})},
        RefusedConOutCase{"EndOfInstanceOfAnotherLength",
                          test::Join({test::PciNode(1, 0), {0x7F, 0x01, 0x06, 0x00, 0x00, 0x00}, kIgdPanelPath})},
        RefusedConOutCase{"EndNodeOfAnotherLength",
                          test::Join({test::PciNode(1, 0), {0x7F, 0xFF, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00}})}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Bytes after the end node are not part of the path; a merge leaves them out.
TEST_F(ConsoleOutputTest, BytesAfterTheEndNodeAreDroppedByAMerge) {
  BootAndExpect(WithConOut(SetupBoard(1, 0), test::Join({kPegPath, {0xAA, 0xBB}})),
                Instances({kPegPath, kIgdPanelPath}), 7);
}

// The position of the call that starts with Prefix among all calls of
// Member in the trace, counted from 1, as Faults counts them.
unsigned Ordinal(const std::vector<std::string>& Trace, const std::string& Member, const std::string& Prefix,
                 unsigned Skip = 0) {
  unsigned Count = 0;
  for (const std::string& Entry : Trace) {
    if (Entry.compare(0, Member.size(), Member) != 0) continue;
    ++Count;
    if (Entry.compare(0, Prefix.size(), Prefix) == 0 && Skip-- == 0) return Count;
  }
  return 0;
}

// Every allocation of a merge against two stored instances: the stored
// value, a copy of each instance, the merged value. Whichever fails, "ConOut"
// stays as stored and nothing is left allocated.
TEST_F(ConsoleOutputTest, ExhaustedPoolAtAnyAllocationOfTheMergeLeavesConOutAsStored) {
  const Bytes Stored = Instances({kIgdPath, kPegPath});
  const Board B = WithConOut(SetupBoard(1, 0), Stored, 0x03);
  ASSERT_TRUE(Boot(B).EntryReturned);
  const std::vector<std::string> Clean = N().GetTrace().Entries();
  const unsigned First = Ordinal(Clean, "BS.AllocatePool(", "BS.AllocatePool(EfiBootServicesData, 32h)");
  ASSERT_NE(First, 0u);
  const std::vector<std::string> Allocations = N().GetTrace().Filter({"BS.AllocatePool"});
  ASSERT_GE(Allocations.size(), First + 3);
  EXPECT_EQ(std::vector<std::string>(Allocations.begin() + (First - 1), Allocations.begin() + (First + 3)),
            (std::vector<std::string>{"BS.AllocatePool(EfiBootServicesData, 32h) -> EFI_SUCCESS",
                                      "BS.AllocatePool(EfiBootServicesData, 16h) -> EFI_SUCCESS",
                                      "BS.AllocatePool(EfiBootServicesData, 1Ch) -> EFI_SUCCESS",
                                      "BS.AllocatePool(EfiBootServicesData, 50h) -> EFI_SUCCESS"}));
  EXPECT_EQ(ConOutBytes(), Instances({kIgdPath, kPegPath, kIgdPanelPath}));

  for (unsigned Failing = First; Failing < First + 4; ++Failing) {
    Create(B).GetFaults().FailAt("BS.AllocatePool", Failing, EFI_OUT_OF_RESOURCES.Value);
    ASSERT_TRUE(N().LoadDriver().EntryReturned);
    EXPECT_THAT(Calls({"RT.SetVariable(\"ConOut\""}), IsEmpty()) << "allocation " << Failing;
    EXPECT_EQ(ConOutBytes(), Stored) << "allocation " << Failing;
    EXPECT_EQ(ConOut()->Attributes, 0x03u);
    Finish();  // nothing leaked
  }
}

// Only a "ConOut" that does not exist counts as empty; one that cannot be
// read now is not overwritten.
TEST_F(ConsoleOutputTest, UnreadableConOutIsNotOverwritten) {
  const Board B = WithConOut(SetupBoard(1, 0), kPegPath, 0x03);
  ASSERT_TRUE(Boot(B).EntryReturned);
  const std::vector<std::string> Clean = N().GetTrace().Entries();
  for (unsigned Read : {0u, 1u}) {
    const unsigned Failing = Ordinal(Clean, "RT.GetVariable(", "RT.GetVariable(\"ConOut\"", Read);
    ASSERT_NE(Failing, 0u);
    Create(B).GetFaults().FailAt("RT.GetVariable", Failing, EFI_DEVICE_ERROR.Value);
    ASSERT_TRUE(N().LoadDriver().EntryReturned);
    EXPECT_THAT(Calls({"RT.SetVariable(\"ConOut\""}), IsEmpty()) << "read " << Read;
    EXPECT_EQ(ConOutBytes(), kPegPath);
    Finish();
  }
}

}  // namespace
