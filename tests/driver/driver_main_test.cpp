// The main sequence on the simulated notebook: topology, boot-mode gate,
// setup variables, the switchable-graphics change, the boot status byte, the
// PCD values and the default panel record.
#include <cstring>

#include "core/setup_variables.h"
#include "display/panel_record_table.h"
#include "driver/driver_main.h"
#include "tests/board_addresses.h"
#include "tests/notebook_fixture.h"
#include "uefi/guids.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;
using sim::Board;
using sim::DefaultBoard;

// In a CF8h configuration address the device number starts at bit 11 and bit 31 enables the
// access. Device 2 therefore appears in the traces as 80000000h + 2 * 800h = 80001000h, and device
// 1 as 80000800h.
constexpr sim::PciLocation kIgd{0, 2, 0};
constexpr sim::PciLocation kPegPort{0, 1, 0};

class DriverMainTest : public test::NotebookTest {};

// The calls of the default board's entry, with the hardware accesses that
// are steps of their own: the GPU probes (the configuration address put in
// CF8h), the boot status byte (CMOS 70h/71h) and panel identification's
// reads through the PCI Express window.
const std::vector<std::string> kDefaultBootPrefixes = [] {
  // Works on a copy, so the shared list of service-call prefixes keeps its content for other
  // tests. The short forms are deliberate prefixes: "IO.Out8(7" matches both CMOS ports, 70h and
  // 71h, and "IO.Out32(CF8h, 8" matches addresses with the enable bit set.
  std::vector<std::string> Prefixes = test::kServiceCalls;
  Prefixes.insert(Prefixes.end(), {"IO.Out32(CF8h, 8", "IO.Out8(7", "MMIO."});
  return Prefixes;
}();

const std::vector<std::string> kDefaultBootCalls = {
    "BS.AllocatePool(EfiBootServicesData, 8h) -> EFI_SUCCESS",
    "BS.InstallConfigurationTable(TscFrequencyGuid) -> EFI_SUCCESS",
    "BS.LocateProtocol(EFI_PCD_PROTOCOL) -> EFI_SUCCESS",
    "PcdProtocol.Get64(BootScriptPcdTokenSpaceGuid, 30000h) -> 0h",
    "BS.AllocatePages(AllocateMaxAddress, EfiReservedMemoryType, 1h, FFFFFFFFh) -> EFI_SUCCESS "
    "33FFF000h",
    "PcdProtocol.Set64(BootScriptPcdTokenSpaceGuid, 30000h, 33FFF000h) -> EFI_SUCCESS",
    "BS.CreateEvent(200h, 8h) -> EFI_SUCCESS",
    "BS.RegisterProtocolNotify(EFI_DXE_SMM_READY_TO_LOCK_PROTOCOL) -> EFI_SUCCESS",
    "BS.SignalEvent() -> EFI_SUCCESS",
    "BS.LocateProtocol(EFI_DXE_SMM_READY_TO_LOCK_PROTOCOL) -> EFI_NOT_FOUND",
    "BS.LocateProtocol(EFI_SMM_BASE2_PROTOCOL) -> EFI_SUCCESS",
    "SmmBase2.InSmm() -> EFI_SUCCESS FALSE",
    "BS.LocateProtocol(NvsAreaProtocol) -> EFI_SUCCESS",
    "BS.LocateProtocol(EcAccessProtocol) -> EFI_SUCCESS",
    "BS.LocateProtocol(PanelPlatformProtocol) -> EFI_SUCCESS",
    "PanelPlatformProtocol.IsSwitchableGraphics -> 1h",
    "IO.Out32(CF8h, 80001000h)",
    "IO.Out32(CF8h, 80000800h)",
    "RT.GetVariable(\"SaSetup\", SaSetupGuid, 1EFh) -> EFI_SUCCESS 1EFh",
    "RT.GetVariable(\"ZorvikConfig\", ZorvikConfigGuid, F2h) -> EFI_SUCCESS F2h",
    "RT.GetVariable(\"ZorvikScratchData\", ZorvikScratchDataGuid, 31h) -> EFI_SUCCESS 31h",
    "PanelPlatformProtocol.SetSwitchState(1h, 1h) -> EFI_SUCCESS",
    "PanelPlatformProtocol.SetSwitchState(2h, 0h) -> EFI_SUCCESS",
    "RT.GetVariable(\"LBC\", ZorvikConfigGuid, 19h) -> EFI_SUCCESS 19h",
    "BS.LocateProtocol(EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL) -> EFI_SUCCESS",
    "DevicePathFromText.ConvertTextToDevicePath("
    "\"Acpi(PNP0A03,0)/Pci(0x2,0x0)/AcpiAdr(0x80010160)\") -> 1Eh bytes",
    "RT.GetVariable(\"ConOut\", EFI_GLOBAL_VARIABLE, 0h) -> EFI_NOT_FOUND",
    "BS.AllocatePool(EfiBootServicesData, 1Eh) -> EFI_SUCCESS",
    "RT.SetVariable(\"ConOut\", EFI_GLOBAL_VARIABLE, 7h, 1Eh) -> EFI_SUCCESS",
    "BS.FreePool() -> EFI_SUCCESS",
    "BS.FreePool() -> EFI_SUCCESS",
    "EcAccessProtocol.Read(46h) -> Ch",
    "PanelPlatformProtocol.GetBootStatusFlag -> 0h",
    "IO.Out8(70h, 72h)",
    "IO.Out8(71h, 13h)",
    "RT.GetVariable(\"LBC\", ZorvikConfigGuid, 19h) -> EFI_SUCCESS 19h",
    "BS.LocateProtocol(PcdTokenNumberProtocol) -> EFI_SUCCESS",
    "PcdTokenNumberProtocol.Get32(39h) -> 30h",
    "PcdTokenNumberProtocol.Get32(3Ah) -> 40h",
    "PcdTokenNumberProtocol.Set32(39h, 0h) -> EFI_SUCCESS",
    "PcdTokenNumberProtocol.Set32(3Ah, 0h) -> EFI_SUCCESS",
    "PcdTokenNumberProtocol.Set32(38h, 0h) -> EFI_SUCCESS",
    "PcdTokenNumberProtocol.Set32(37h, 0h) -> EFI_SUCCESS",
    "BS.LocateHandleBuffer(ByProtocol, EFI_EDID_DISCOVERED_PROTOCOL) -> EFI_SUCCESS 2h handles",
    "BS.HandleProtocol(EFI_DEVICE_PATH_PROTOCOL) -> EFI_SUCCESS",
    "BS.HandleProtocol(EFI_DEVICE_PATH_PROTOCOL) -> EFI_SUCCESS",
    "BS.HandleProtocol(EFI_EDID_DISCOVERED_PROTOCOL) -> EFI_SUCCESS",
    "BS.FreePool() -> EFI_SUCCESS",
    "BS.LocateProtocol(EFI_LEGACY_BIOS_PROTOCOL) -> EFI_NOT_FOUND",
    "MMIO.Read16(" + test::PciExpressHex(0, 2, 0, 0x00) + ") -> 8086h",
    "MMIO.Read32(" + test::PciExpressHex(0, 2, 0, 0x10) + ") -> A0000004h",
    "BS.AllocatePages(AllocateMaxAddress, EfiReservedMemoryType, 4h, FFFFFFFFh) -> EFI_SUCCESS "
    "33FFB000h",
    "PanelPlatformProtocol.ApplyPanelHook(0h, 0h, NVS+D93h) -> 0h",
    "BS.LocateProtocol(IgdOpRegionProtocol) -> EFI_SUCCESS",
    "BS.LocateProtocol(IgdOpRegionProtocol) -> EFI_SUCCESS",
    "EcAccessProtocol.Read(46h) -> Ch",
    "BS.CreateEventEx(200h, 8h, EFI_EVENT_GROUP_READY_TO_BOOT) -> EFI_SUCCESS"};

TEST_F(DriverMainTest, DefaultBoardMakesTheseCallsInThisOrder) {
  const sim::BootOutcome Outcome = Boot(DefaultBoard());
  ASSERT_TRUE(Outcome.EntryReturned);
  EXPECT_EQ(Outcome.EntryStatus, EFI_SUCCESS);
  // Compares the whole filtered trace, so an additional call that matches a prefix fails the test
  // just as a missing or moved one does.
  EXPECT_THAT(Calls(kDefaultBootPrefixes), ElementsAreArray(kDefaultBootCalls));
}

// The same boot seen one subsystem at a time: each view is the lines of
// kDefaultBootCalls that its prefixes select, so a change in one subsystem
// fails the whole trace above and that subsystem's view here, and no other
// view but one holding a line that both subsystems make alike.
struct SubsystemView {
  const char* Name;
  // An entry belongs to the view when it matches one of these. A prefix may match nothing in the
  // default trace, such as "RT.ResetSystem"; it then states that the call must not occur in a
  // default boot.
  std::vector<std::string> Prefixes;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of SubsystemView. With it a failing case is reported by name instead of as a dump of the
// object's bytes.
void PrintTo(const SubsystemView& View, std::ostream* Os) { *Os << View.Name; }

class SubsystemTraceTest : public test::NotebookTest, public ::testing::WithParamInterface<SubsystemView> {};

TEST_P(SubsystemTraceTest, KeepsItsOrderInTheDefaultBoot) {
  // The expectation is derived from the full trace with the prefixes that later filter the
  // recorded calls, so both sides are cut the same way and relative order is kept.
  const std::vector<std::string> Expected = sim::FilterEntries(kDefaultBootCalls, GetParam().Prefixes);
  // Guards against a view whose prefixes no longer match anything, for example after a change to
  // the wording of a trace line. Two empty lists would compare equal and the view would pass
  // without checking a call.
  ASSERT_THAT(Expected, Not(IsEmpty()));
  ASSERT_TRUE(Boot(DefaultBoard()).EntryReturned);
  EXPECT_THAT(Calls(GetParam().Prefixes), ElementsAreArray(Expected));
}

// Several prefixes here have no line in the default trace, among them "BS.FreePages", "Smst.",
// "PowerCycleProtocol." and "LegacyBios.". They are kept so that such a call fails the view of the
// subsystem it belongs to if it turns up in a default boot.
INSTANTIATE_TEST_SUITE_P(
    Subsystems, SubsystemTraceTest,
    ::testing::Values(
        // The TSC frequency table of the image entry.
        SubsystemView{"TscFrequencyTable",
                      {"BS.AllocatePool(EfiBootServicesData, 8h)", "BS.InstallConfigurationTable(TscFrequencyGuid)"}},
        // The control block, its ready-to-lock notification, the table's
        // pages and the lock boxes; the SMRAM half decides it is not in SMM.
        SubsystemView{"S3BootScriptAndLockBoxes",
                      {"BS.LocateProtocol(EFI_PCD_PROTOCOL)", "PcdProtocol.",
                       "BS.AllocatePages(AllocateMaxAddress, EfiReservedMemoryType", "BS.FreePages",
                       "BS.CreateEvent(200h, 8h)", "BS.RegisterProtocolNotify(EFI_DXE_SMM_READY_TO_LOCK_PROTOCOL)",
                       "BS.SignalEvent", "BS.LocateProtocol(EFI_DXE_SMM_READY_TO_LOCK_PROTOCOL)",
                       "BS.LocateProtocol(EFI_SMM_", "SmmBase2.", "Smst.", "SmmCommunication."}},
        // Components, topology, setup variables, switches, the change
        // handling, the boot status byte, "LBC" to PCD and the ready-to-boot
        // registration. Console selection reads "LBC" and the OpRegion update
        // the lid state (EC 46h) in the same form, so those lines show here too.
        SubsystemView{"MainSequence",
                      {"BS.LocateProtocol(NvsAreaProtocol)",
                       "BS.LocateProtocol(EcAccessProtocol)",
                       "BS.LocateProtocol(PanelPlatformProtocol)",
                       "PanelPlatformProtocol.IsSwitchableGraphics",
                       "IO.Out32(CF8h, 8",
                       "EcAccessProtocol.",
                       "RT.GetVariable(\"SaSetup\"",
                       "RT.GetVariable(\"ZorvikConfig\"",
                       "RT.GetVariable(\"ZorvikScratchData\"",
                       "PanelPlatformProtocol.SetSwitchState",
                       "RT.SetVariable(\"ZorvikConfig\"",
                       "RT.SetVariable(\"ConOut\", EFI_GLOBAL_VARIABLE, 0h, 0h)",
                       "RT.SetVariable(\"ConErr\"",
                       "BS.LocateProtocol(PowerCycleProtocol)",
                       "PowerCycleProtocol.",
                       "RT.ResetSystem",
                       "PanelPlatformProtocol.GetBootStatusFlag",
                       "IO.Out8(7",
                       "RT.GetVariable(\"LBC\"",
                       "BS.LocateProtocol(PcdTokenNumberProtocol)",
                       "PcdTokenNumberProtocol.",
                       "BS.CreateEventEx"}},
        SubsystemView{"ConsoleOutput",
                      {"BS.LocateProtocol(EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL)", "DevicePathFromText.",
                       "RT.GetVariable(\"ConOut\"", "RT.SetVariable(\"ConOut\", EFI_GLOBAL_VARIABLE, 7h"}},
        // EDID discovery, panel identification and the OpRegion update.
        SubsystemView{"PanelAndDisplay",
                      {"BS.LocateHandleBuffer(ByProtocol, EFI_EDID_DISCOVERED_PROTOCOL)",
                       "BS.HandleProtocol(EFI_DEVICE_PATH_PROTOCOL)", "BS.HandleProtocol(EFI_EDID_DISCOVERED_PROTOCOL)",
                       "BS.CreateEvent(200h, 10h)", "BS.RegisterProtocolNotify(EFI_EDID_DISCOVERED_PROTOCOL)",
                       "BS.LocateProtocol(EFI_LEGACY_BIOS_PROTOCOL)", "LegacyBios.", "MMIO.",
                       "PanelPlatformProtocol.ApplyPanelHook", "BS.LocateProtocol(IgdOpRegionProtocol)",
                       "BS.RegisterProtocolNotify(ZorvikConfigGuid)"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(DriverMainTest, DefaultBoardLeavesTheseNvsFieldsAndCmosByte) {
  Board B = DefaultBoard();
  ASSERT_TRUE(Boot(B).EntryReturned);
  const PLATFORM_NVS_AREA* Nvs = N().NvsArea();
  // Bit 4 stands for switchable graphics, bit 0 for the integrated GPU and bit 1 for the PEG port;
  // with all three present this gives 10h + 1h + 2h = 13h. TopologyTest takes the parts one at a
  // time.
  EXPECT_EQ(Nvs->GraphicsMode, 0x13);
  EXPECT_EQ(Nvs->DisplayControlByte, 0x0F);
  EXPECT_EQ(Nvs->DisplayFeatures, 0x0211);  // bit 4 added to the platform's 0201h
  EXPECT_EQ(N().GetMachine().Cmos(0x72), 0x13);  // display setting 3, lid open
  // Compares the 24 bytes of the record in NVS with the first table entry, the one used when no
  // panel was identified.
  EXPECT_EQ(0, std::memcmp(Nvs->PanelRecord, &kPanelRecordTable[0], 24));
  // Pins the value as well as the copy: if the table's first entry changed, the comparison above
  // would still hold because both sides would change together.
  EXPECT_EQ(Nvs->PanelRecord[0], 0x1B);
}

// GraphicsMode, DisplayFeatures bit 4 and the EC's PEG power bit by topology.
struct TopologyCase {
  const char* Name;
  // Goes into the board's platform answer and into the recorded state in "ZorvikConfig" alike, so
  // the two agree and the change handling stays out of these cases.
  uint8_t Switchable;
  bool IgdPresent, PegPresent;
  uint8_t GraphicsMode;
  // Follows bit 0 of GraphicsMode in the cases below: set for 01h, 11h and 13h, left as it was for
  // 10h and 12h.
  bool DisplayFeaturesBit4;
  // True where graphics is switchable and the PEG port does not answer. A board that is not
  // switchable keeps the bit even when the port is absent.
  bool EcPegPowerCleared;
  // Tells whether the driver looks for the GPUs at all. It is false when graphics is not
  // switchable, and the mode is then 01h whatever devices the board has.
  bool PciProbed;
};

class TopologyTest : public test::NotebookTest, public ::testing::WithParamInterface<TopologyCase> {};

// Puts the two bytes together in little-endian order from the NVS content as it was before the
// driver ran: 01h and 02h give 0201h. Because it reads the initial image and not the live area, it
// can be called after the boot.
uint16_t InitialDisplayFeatures(sim::Notebook& N) {
  const size_t At = offsetof(PLATFORM_NVS_AREA, DisplayFeatures);
  return static_cast<uint16_t>(N.NvsRegion().Initial(At) | (N.NvsRegion().Initial(At + 1) << 8));
}

TEST_P(TopologyTest, RecordsGraphicsModeAndTouchesTheEcOnlyWithoutPeg) {
  const TopologyCase& C = GetParam();
  Board B = DefaultBoard();
  B.SwitchableGraphics = C.Switchable;
  // Without this line the cases with a value other than the default board's would count as a
  // changed state, and the boot would write variables and ask for a power cycle.
  test::SetVariableByte(B, u"ZorvikConfig", kZorvikConfigSwitchableState, C.Switchable);
  if (!C.IgdPresent) sim::RemovePci(B, kIgd);
  if (!C.PegPresent) sim::RemovePci(B, kPegPort);
  // C5h is 1100 0101b, with bit 6 set among other set bits. The expected 85h therefore shows that
  // bit 6 is cleared and the other bits survive, which a start value of 40h could not show.
  B.EcRegisters[0x31] = 0xC5;
  ASSERT_TRUE(Boot(B).EntryReturned);

  const PLATFORM_NVS_AREA* Nvs = N().NvsArea();
  EXPECT_EQ(Nvs->GraphicsMode, C.GraphicsMode);
  EXPECT_EQ(Nvs->DisplayControlByte, 0x0F);
  const uint16_t FeaturesBefore = InitialDisplayFeatures(N());
  // Compares against the initial value and not a constant, so that a cleared or overwritten
  // neighbouring bit is noticed, and so that the cases without the bit prove the field unchanged.
  EXPECT_EQ(Nvs->DisplayFeatures, C.DisplayFeaturesBit4 ? (FeaturesBefore | 0x0010) : FeaturesBefore);
  EXPECT_EQ(N().EcRegister(0x31), C.EcPegPowerCleared ? 0x85 : 0xC5);
  // The register value alone would not reveal a write of the same C5h, so the calls are checked
  // too.
  const auto EcWrites = Calls({"EcAccessProtocol.Write"});
  if (C.EcPegPowerCleared) {
    EXPECT_THAT(EcWrites, ElementsAre("EcAccessProtocol.Write(31h, 85h) -> EFI_SUCCESS"));
  } else {
    EXPECT_THAT(EcWrites, IsEmpty());
  }
  // Both locations are expected to be addressed even when a device is missing, since absence is
  // found out by probing. "PegOnly" still counts 2.
  EXPECT_EQ(Calls({"IO.Out32(CF8h, 80001000h)", "IO.Out32(CF8h, 80000800h)"}).size(), C.PciProbed ? 2u : 0u);
}

// "NotSwitchableNoGpuAnswers" differs from "NotSwitchable" just in the missing devices and expects
// the same results, which shows that they are not consulted. The case with 80h shows that a
// nonzero value other than 1 counts as switchable: it gives 13h like "BothGpus".
INSTANTIATE_TEST_SUITE_P(
    Topologies, TopologyTest,
    ::testing::Values(TopologyCase{"NotSwitchable", 0, true, true, 0x01, true, false, false},
                      TopologyCase{"NotSwitchableNoGpuAnswers", 0, false, false, 0x01, true, false, false},
                      TopologyCase{"BothGpus", 1, true, true, 0x13, true, false, true},
                      TopologyCase{"PegOnly", 1, false, true, 0x12, false, false, true},
                      TopologyCase{"IgdOnly", 1, true, false, 0x11, true, true, true},
                      TopologyCase{"Neither", 1, false, false, 0x10, false, true, true},
                      TopologyCase{"SwitchableByteOtherThanOne", 0x80, true, true, 0x13, true, false, true}),
    [](const auto& Info) { return std::string(Info.param.Name); });


// Boot modes whose low six bits are flash update (12h) or recovery (20h)
// skip the setup variables; everything after them still runs.
class BootModeGateTest : public test::NotebookTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(BootModeGateTest, SkipsTheSetupVariablesButWritesTheStatusByte) {
  Board B = DefaultBoard();
  B.BootMode = GetParam();
  ASSERT_TRUE(Boot(B).EntryReturned);
  // The filter takes in the runtime service calls, so the single "LBC" read left over also shows
  // that console selection was skipped: its own "LBC" read, the "ConOut" read and the "ConOut"
  // write are gone.
  EXPECT_THAT(Calls({"RT.", "PanelPlatformProtocol.SetSwitchState"}),
              ElementsAre("RT.GetVariable(\"LBC\", ZorvikConfigGuid, 19h) -> EFI_SUCCESS 19h"));
  EXPECT_EQ(N().GetMachine().Cmos(0x72), 0x10);  // lid open, no display setting
  // This check and the next look at steps that come after the gate, the panel record and the
  // ready-to-boot event, to show that the sequence went on to its end.
  EXPECT_EQ(N().NvsArea()->PanelRecord[0], 0x1B);
  EXPECT_THAT(Calls({"BS.CreateEventEx"}), ElementsAre(::testing::HasSubstr("EFI_SUCCESS")));
}

// 52h is 40h + 12h and 60h is 40h + 20h. With the upper two bits masked off they equal the first
// two values, so a comparison of the full mode would miss them.
INSTANTIATE_TEST_SUITE_P(FlashUpdateAndRecovery, BootModeGateTest, ::testing::Values(0x12u, 0x20u, 0x52u, 0x60u));

TEST_F(DriverMainTest, OtherBootModesReadTheSetupVariables) {
  // These values lie next to the two gated modes. 13h contains the bits of 12h, and 21h the bit of
  // 20h, so testing for set bits instead of comparing the masked value would wrongly skip the
  // variables here.
  for (uint32_t Mode : {0x00u, 0x11u, 0x13u, 0x21u}) {
    Board B = DefaultBoard();
    B.BootMode = Mode;
    ASSERT_TRUE(Boot(B).EntryReturned);
    // The low digit 3 is the display setting from "ZorvikConfig". It would be 0, giving 10h, if
    // the setup variables had been skipped.
    EXPECT_EQ(N().GetMachine().Cmos(0x72), 0x13) << "boot mode " << Mode;
  }
}

TEST_F(DriverMainTest, WithoutHobListTheBootCountsAsNormal) {
  Board B = DefaultBoard();
  B.HobListPresent = false;
  ASSERT_TRUE(Boot(B).EntryReturned);
  // 13h carries the display setting, so the setup variables were read; a mode taken as recovery or
  // flash update would have left 10h.
  EXPECT_EQ(N().GetMachine().Cmos(0x72), 0x13);
}

// A setup variable that cannot be used: missing, too large for its buffer,
// or too short for the bytes the driver reads.
struct UnusableVariableCase {
  const char* Name;
  const char16_t* Variable;
  int Size;  // -1 removes it
  // The driver reads "SaSetup", "ZorvikConfig" and "ZorvikScratchData" in that order and stops at
  // the first it cannot use, so this list ends with the read that failed or came back short.
  std::vector<std::string> ExpectedReads;
};

class UnusableSetupVariableTest : public test::NotebookTest,
                                  public ::testing::WithParamInterface<UnusableVariableCase> {};

TEST_P(UnusableSetupVariableTest, SkipsSwitchesConsoleAndChangeHandling) {
  const UnusableVariableCase& C = GetParam();
  Board B = DefaultBoard();
  // A changed switchable state shows that the change handling is skipped too.
  test::SetVariableByte(B, u"ZorvikConfig", kZorvikConfigSwitchableState, 0);
  if (C.Size < 0) {
    test::RemoveVariable(B, C.Variable);
  } else {
    test::ResizeVariable(B, C.Variable, C.Size);
  }
  const sim::BootOutcome Outcome = Boot(B);
  ASSERT_TRUE(Outcome.EntryReturned);
  // The first letters pick the three setup variables and leave out the reads of "LBC" and
  // "ConOut".
  EXPECT_THAT(Calls({"RT.GetVariable(\"S", "RT.GetVariable(\"Z"}), ElementsAreArray(C.ExpectedReads));
  // Covers three steps at once: no switch is set, no console path is written, and the changed
  // state prepared above is neither recorded nor followed by a power cycle.
  EXPECT_THAT(Calls({"RT.SetVariable", "PanelPlatformProtocol.SetSwitchState", "PowerCycleProtocol"}), IsEmpty());
  EXPECT_EQ(N().GetMachine().Cmos(0x72), 0x10);
}

const std::string kSaSetupRead = "RT.GetVariable(\"SaSetup\", SaSetupGuid, 1EFh) -> EFI_SUCCESS 1EFh";
const std::string kConfigRead = "RT.GetVariable(\"ZorvikConfig\", ZorvikConfigGuid, F2h) -> EFI_SUCCESS F2h";

// The sizes sit right at the limits. The "SaSetup" buffer holds 1EFh = 495 bytes, so 496 is one
// too many; the "ZorvikConfig" buffer holds F2h = 242, so 243 is. A variable of 255 bytes ends at
// offset 254 and lacks byte 255, and one of 52 bytes lacks byte 52. GetVariable succeeds for these
// short ones, so it is the returned size that has to be checked.
INSTANTIATE_TEST_SUITE_P(
    Variables, UnusableSetupVariableTest,
    ::testing::Values(
        UnusableVariableCase{"SaSetupMissing", u"SaSetup", -1,
                             {"RT.GetVariable(\"SaSetup\", SaSetupGuid, 1EFh) -> EFI_NOT_FOUND"}},
        UnusableVariableCase{"SaSetupTooLarge", u"SaSetup", 496,
                             {"RT.GetVariable(\"SaSetup\", SaSetupGuid, 1EFh) -> EFI_BUFFER_TOO_SMALL 1F0h"}},
        UnusableVariableCase{"SaSetupWithoutByte255", u"SaSetup", 255,
                             {"RT.GetVariable(\"SaSetup\", SaSetupGuid, 1EFh) -> EFI_SUCCESS FFh"}},
        UnusableVariableCase{"ConfigWithoutByte52", u"ZorvikConfig", 52,
                             {kSaSetupRead, "RT.GetVariable(\"ZorvikConfig\", ZorvikConfigGuid, F2h) -> EFI_SUCCESS 34h"}},
        UnusableVariableCase{"ConfigTooLarge", u"ZorvikConfig", 243,
                             {kSaSetupRead,
                              "RT.GetVariable(\"ZorvikConfig\", ZorvikConfigGuid, F2h) -> EFI_BUFFER_TOO_SMALL F3h"}},
        UnusableVariableCase{"ScratchDataMissing", u"ZorvikScratchData", -1,
                             {kSaSetupRead, kConfigRead,
                              "RT.GetVariable(\"ZorvikScratchData\", ZorvikScratchDataGuid, 31h) -> EFI_NOT_FOUND"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(DriverMainTest, ShortButSufficientVariablesAreUsed) {
  Board B = DefaultBoard();
  // 256 bytes is the smallest size that includes offset 255, and 53 in the next line the smallest
  // that includes offset 52. Together with the cases one byte shorter above, this fixes the limit
  // from both sides.
  test::ResizeVariable(B, u"SaSetup", 256);
  test::ResizeVariable(B, u"ZorvikConfig", 53);
  // No variable holds fewer than one byte: a write of none deletes it.
  test::ResizeVariable(B, u"ZorvikScratchData", 1);
  ASSERT_TRUE(Boot(B).EntryReturned);
  EXPECT_EQ(N().GetMachine().Cmos(0x72), 0x13);
  EXPECT_EQ(Calls({"PanelPlatformProtocol.SetSwitchState"}).size(), 2u);
}

// "ZorvikConfig" byte 52 selects which switch is on.
TEST_F(DriverMainTest, SwitchSelectByteGivesTheSwitchStates) {
  // Select value 1 turns on switch 1 and value 0 turns on switch 2. The cases 2 and FFh turn both
  // off, so the byte is not treated as a plain boolean. Both switches are set in each case, switch
  // 1 first.
  const struct {
    uint8_t Select;
    const char* Switch1;
    const char* Switch2;
  } kCases[] = {{1, "1h, 1h", "2h, 0h"}, {0, "1h, 0h", "2h, 1h"}, {2, "1h, 0h", "2h, 0h"}, {0xFF, "1h, 0h", "2h, 0h"}};
  for (const auto& C : kCases) {
    // Starts again from the default board on each pass so that no case inherits the byte of the
    // one before. The expectation of exactly two calls relies on the trace starting anew with each
    // boot.
    Board B = DefaultBoard();
    test::SetVariableByte(B, u"ZorvikConfig", kZorvikConfigSwitchSelect, C.Select);
    ASSERT_TRUE(Boot(B).EntryReturned);
    EXPECT_THAT(Calls({"PanelPlatformProtocol.SetSwitchState"}),
                ElementsAre(std::string("PanelPlatformProtocol.SetSwitchState(") + C.Switch1 + ") -> EFI_SUCCESS",
                            std::string("PanelPlatformProtocol.SetSwitchState(") + C.Switch2 + ") -> EFI_SUCCESS"))
        << "byte 52 = " << int(C.Select);
  }
}

TEST_F(DriverMainTest, BootStatusByteCombinesDisplaySettingLidAndPlatformFlag) {
  // The low four bits of the display setting stay in place, bit 2 of the EC status becomes bit 4,
  // and a nonzero platform flag becomes bit 5. For A7h, 04h and 0 that is 7h + 10h = 17h. FBh has
  // every bit but bit 2 set and adds nothing, giving 07h. A flag of 80h counts like 1, so FFh, FFh
  // and 80h give Fh + 10h + 20h = 3Fh.
  const struct {
    uint8_t DisplaySetting, EcSystemStatus, Flag, Expected;
  } kCases[] = {
      {0xA7, 0x04, 0, 0x17}, {0xA7, 0xFB, 0, 0x07}, {0x00, 0x00, 1, 0x20},
      {0xFF, 0xFF, 0x80, 0x3F}, {0x10, 0x04, 1, 0x30},
  };
  for (const auto& C : kCases) {
    Board B = DefaultBoard();
    test::SetVariableByte(B, u"ZorvikConfig", kZorvikConfigDisplaySetting, C.DisplaySetting);
    B.EcRegisters[0x46] = C.EcSystemStatus;
    B.BootStatusFlag = C.Flag;
    ASSERT_TRUE(Boot(B).EntryReturned);
    EXPECT_EQ(N().GetMachine().Cmos(0x72), C.Expected);
    // CMOS is reached through an index port and a data port, so the index 72h has to go to 70h
    // before the value goes to 71h; the other way round the value would land in whichever byte was
    // selected before.
    EXPECT_THAT(Calls({"IO.Out8(7"}), ElementsAre("IO.Out8(70h, 72h)", "IO.Out8(71h, " + sim::Hex(C.Expected) + ")"));
  }
}

// The switchable-graphics state differs from the one recorded at the last change.
Board ChangedSwitchableState() {
  Board B = DefaultBoard();
  test::SetVariableByte(B, u"ZorvikConfig", kZorvikConfigSwitchableState, 0);
  // The four bytes are a device path made of nothing but its end node: type 7Fh, subtype FFh,
  // length 4. Both consoles have to exist beforehand, or their deletion could not be told from
  // their never having been there.
  B.Variables.push_back({u"ConOut", EFI_GLOBAL_VARIABLE, 7, {0x7F, 0xFF, 0x04, 0x00}});
  B.Variables.push_back({u"ConErr", EFI_GLOBAL_VARIABLE, 7, {0x7F, 0xFF, 0x04, 0x00}});
  return B;
}

TEST_F(DriverMainTest, ChangedStateIsRecordedConsoleDeletedAndPowerCycleRequested) {
  const sim::BootOutcome Outcome = Boot(ChangedSwitchableState());
  ASSERT_TRUE(Outcome.EntryReturned);
  EXPECT_EQ(Outcome.EntryStatus, EFI_SUCCESS);
  // The new state is stored before the consoles are deleted and the power cycle is requested, so
  // the next boot finds it recorded. Console selection runs in between and adds its path to the
  // existing "ConOut": 1Eh + 4 = 22h bytes. The 5Ah and the 64-bit value from the lookup come back
  // as arguments of the request.
  EXPECT_THAT(Calls({"RT.SetVariable", "PowerCycleProtocol", "BS.LocateProtocol(PowerCycleProtocol)", "IO.Out8(70h"}),
              ElementsAre("RT.SetVariable(\"ZorvikConfig\", ZorvikConfigGuid, 7h, F2h) -> EFI_SUCCESS",
                          "RT.SetVariable(\"ConOut\", EFI_GLOBAL_VARIABLE, 7h, 22h) -> EFI_SUCCESS",
                          "RT.SetVariable(\"ConOut\", EFI_GLOBAL_VARIABLE, 0h, 0h) -> EFI_SUCCESS",
                          "RT.SetVariable(\"ConErr\", EFI_GLOBAL_VARIABLE, 0h, 0h) -> EFI_SUCCESS",
                          "BS.LocateProtocol(PowerCycleProtocol) -> EFI_SUCCESS",
                          "PowerCycleProtocol.LookupCycleData(PowerCycleDataGuid) -> 1122334455667788h, X 5Ah",
                          "PowerCycleProtocol.RequestPowerCycle(This, 5h, 5Ah, 1122334455667788h)",
                          "IO.Out8(70h, 72h)"));
  const sim::StoredVariable* Config = N().GetVariables().Find(u"ZorvikConfig", kZorvikConfigGuid);
  ASSERT_NE(Config, nullptr);
  EXPECT_EQ(Config->Data[kZorvikConfigSwitchableState], 0x01);
  // The size stays at F2h = 242, so recording the state changed a byte and did not shorten the
  // variable.
  EXPECT_EQ(Config->Data.size(), 242u);
  EXPECT_EQ(N().GetVariables().Find(u"ConOut", EFI_GLOBAL_VARIABLE), nullptr);
  EXPECT_EQ(N().GetVariables().Find(u"ConErr", EFI_GLOBAL_VARIABLE), nullptr);
  // The rest of the sequence ran.
  EXPECT_EQ(N().GetMachine().Cmos(0x72), 0x13);
  // Token 57 is 39h in the traces. Its value 0 shows that the "LBC" step also ran after the
  // power-cycle request had returned.
  EXPECT_EQ(N().PcdToken(57), 0u);
  EXPECT_THAT(Calls({"BS.CreateEventEx"}), ElementsAre(::testing::HasSubstr("EFI_SUCCESS")));
}

TEST_F(DriverMainTest, ChangedStateWithoutPowerCycleShutsDownAndTheNextBootRunsThrough) {
  Board B = ChangedSwitchableState();
  B.PowerCyclePresent = false;
  const sim::BootOutcome First = Boot(B);
  // A reset does not come back to its caller, so the entry point has no status to check here; the
  // outcome is in Reset instead.
  EXPECT_FALSE(First.EntryReturned);
  ASSERT_TRUE(First.Reset.has_value());
  EXPECT_EQ(*First.Reset, EfiResetShutdown);
  // Taken before the second boot, whose calls are what the fixture reports from then on.
  const auto Calls1 = ServiceCalls();
  ASSERT_FALSE(Calls1.empty());
  EXPECT_EQ(Calls1.back(), "RT.ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0h)");
  EXPECT_THAT(Calls({"IO.Out8(70h"}), IsEmpty());  // nothing after the shutdown ran

  // Carries the stored variables over. The changed state was recorded before the shutdown, so this
  // boot finds no difference and does not shut down again.
  const Board Second = N().NextBoot();
  const sim::BootOutcome Outcome = Boot(Second);
  ASSERT_TRUE(Outcome.EntryReturned);
  // Only the console selection writes: "ConOut" was deleted with the change.
  EXPECT_THAT(Calls({"RT.SetVariable", "RT.ResetSystem", "PowerCycleProtocol"}),
              ElementsAre("RT.SetVariable(\"ConOut\", EFI_GLOBAL_VARIABLE, 7h, 1Eh) -> EFI_SUCCESS"));
  // The one write is "ConOut", now 1Eh bytes and not 22h, because the variable no longer exists
  // and there is no earlier path to add to.
  EXPECT_EQ(N().GetVariables().NonVolatileWrites(), 1u);
  EXPECT_EQ(N().GetMachine().Cmos(0x72), 0x13);
}

TEST_F(DriverMainTest, PowerCycleThatDoesNotReturnEndsTheBoot) {
  Board B = ChangedSwitchableState();
  B.PowerCycleReturns = false;
  const sim::BootOutcome Outcome = Boot(B);
  EXPECT_FALSE(Outcome.EntryReturned);
  // Tells this ending from the shutdown in the test above: the boot stops inside the power-cycle
  // request and no reset service is called.
  EXPECT_FALSE(Outcome.Reset.has_value());
  ASSERT_EQ(N().PowerCycleRequests().size(), 1u);
  EXPECT_TRUE(N().PowerCycleRequests()[0].ThisWasProtocol);
}

TEST_F(DriverMainTest, ChangedStateIsWrittenBackWithTheSizeThatWasRead) {
  Board B = ChangedSwitchableState();
  // 100 bytes is less than the F2h the buffer holds but still includes the bytes the driver reads.
  // Written back with the buffer size, the variable would grow by bytes that were not read from
  // the store; the expected size is 64h = 100.
  test::ResizeVariable(B, u"ZorvikConfig", 100);
  ASSERT_TRUE(Boot(B).EntryReturned);
  EXPECT_THAT(Calls({"RT.SetVariable(\"ZorvikConfig"}),
              ElementsAre("RT.SetVariable(\"ZorvikConfig\", ZorvikConfigGuid, 7h, 64h) -> EFI_SUCCESS"));
  const sim::StoredVariable* Config = N().GetVariables().Find(u"ZorvikConfig", kZorvikConfigGuid);
  ASSERT_NE(Config, nullptr);
  EXPECT_EQ(Config->Data.size(), 100u);
}

// A state the store refuses to record is not acted on: acted on, it would
// be found changed again at every later boot, and every boot would delete
// the consoles and power-cycle once more.
TEST_F(DriverMainTest, ChangedStateKeepsTheStoredAttributesAndIsNotActedOnWhenTheWriteFails) {
  Board B = ChangedSwitchableState();
  // 3 is non-volatile plus boot-service access, without the runtime bit that makes up the usual 7.
  // The write attempt below must show 3h, which proves that the attributes come from the read and
  // are not a constant.
  sim::FindVariable(B, u"ZorvikConfig")->Attributes = 3;
  Create(B);
  // The fault has to be set between Create and LoadDriver. It hits the first SetVariable of the
  // boot, which is the one that records the state; the later "ConOut" write succeeds.
  N().GetFaults().FailAt("RT.SetVariable", 1, EFI_DEVICE_ERROR.Value);
  const sim::BootOutcome Outcome = N().LoadDriver();
  ASSERT_TRUE(Outcome.EntryReturned);
  EXPECT_EQ(Outcome.EntryStatus, EFI_SUCCESS);
  EXPECT_THAT(Calls({"RT.SetVariable", "PowerCycleProtocol", "RT.ResetSystem"}),
              ElementsAre("RT.SetVariable(\"ZorvikConfig\", ZorvikConfigGuid, 3h, F2h) -> EFI_DEVICE_ERROR",
                          "RT.SetVariable(\"ConOut\", EFI_GLOBAL_VARIABLE, 7h, 22h) -> EFI_SUCCESS"));
  // "ConErr" is the clearer witness here, since console selection rewrites "ConOut" in this boot
  // anyway.
  EXPECT_NE(N().GetVariables().Find(u"ConErr", EFI_GLOBAL_VARIABLE), nullptr);
}

TEST_F(DriverMainTest, SecondBootOfTheDefaultBoardWritesNothingNonVolatile) {
  ASSERT_TRUE(Boot(DefaultBoard()).EntryReturned);
  Board Second = N().NextBoot();
  ASSERT_TRUE(Boot(Second).EntryReturned);
  // The first boot created "ConOut" with the panel's path. The second finds the path in place and
  // the switchable state unchanged, so neither step has a reason to write, which spares the flash
  // on ordinary boots.
  EXPECT_EQ(N().GetVariables().NonVolatileWrites(), 0u);
}

// "LBC" byte 4 and tokens 57/58 decide which PCD values change.
struct LbcCase {
  const char* Name;
  uint8_t Mode;
  // Tokens 57 and 58 are 39h and 3Ah in the traces. They are read in each case below, even where
  // the mode alone settles the outcome.
  uint32_t Token57, Token58;
  std::vector<std::string> Calls;
};

class LbcTest : public test::NotebookTest, public ::testing::WithParamInterface<LbcCase> {};

TEST_P(LbcTest, SetsExactlyTheseTokens) {
  const LbcCase& C = GetParam();
  Board B = DefaultBoard();
  test::SetVariableByte(B, u"LBC", kLbcMode, C.Mode);
  B.PcdTokens[57] = C.Token57;
  B.PcdTokens[58] = C.Token58;
  ASSERT_TRUE(Boot(B).EntryReturned);
  EXPECT_THAT(Calls({"PcdTokenNumberProtocol."}), ElementsAreArray(C.Calls));
}

// In mode 1 a nonzero token 58 is enough to clear 57, 58, 56 and 55, in that order; with 57 and 58
// both 0 nothing is written, so 55 and 56 are left alone too. Modes 0 and 2 set token 61 (3Dh) to
// 1, whether the two tokens are 0 or not.
INSTANTIATE_TEST_SUITE_P(
    Modes, LbcTest,
    ::testing::Values(
        LbcCase{"FirstModeClearsAllFour", 1, 0x30, 0x40,
                {"PcdTokenNumberProtocol.Get32(39h) -> 30h", "PcdTokenNumberProtocol.Get32(3Ah) -> 40h",
                 "PcdTokenNumberProtocol.Set32(39h, 0h) -> EFI_SUCCESS",
                 "PcdTokenNumberProtocol.Set32(3Ah, 0h) -> EFI_SUCCESS",
                 "PcdTokenNumberProtocol.Set32(38h, 0h) -> EFI_SUCCESS",
                 "PcdTokenNumberProtocol.Set32(37h, 0h) -> EFI_SUCCESS"}},
        LbcCase{"FirstModeOnlyToken58Set", 1, 0, 7,
                {"PcdTokenNumberProtocol.Get32(39h) -> 0h", "PcdTokenNumberProtocol.Get32(3Ah) -> 7h",
                 "PcdTokenNumberProtocol.Set32(39h, 0h) -> EFI_SUCCESS",
                 "PcdTokenNumberProtocol.Set32(3Ah, 0h) -> EFI_SUCCESS",
                 "PcdTokenNumberProtocol.Set32(38h, 0h) -> EFI_SUCCESS",
                 "PcdTokenNumberProtocol.Set32(37h, 0h) -> EFI_SUCCESS"}},
        LbcCase{"FirstModeAlreadyClear", 1, 0, 0,
                {"PcdTokenNumberProtocol.Get32(39h) -> 0h", "PcdTokenNumberProtocol.Get32(3Ah) -> 0h"}},
        LbcCase{"OtherModeSetsToken61", 0, 0x30, 0x40,
                {"PcdTokenNumberProtocol.Get32(39h) -> 30h", "PcdTokenNumberProtocol.Get32(3Ah) -> 40h",
                 "PcdTokenNumberProtocol.Set8(3Dh, 1h) -> EFI_SUCCESS"}},
        LbcCase{"ModeTwoSetsToken61", 2, 0, 0,
                {"PcdTokenNumberProtocol.Get32(39h) -> 0h", "PcdTokenNumberProtocol.Get32(3Ah) -> 0h",
                 "PcdTokenNumberProtocol.Set8(3Dh, 1h) -> EFI_SUCCESS"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(DriverMainTest, OtherLbcModeChangesNoneOfTokens55To58) {
  Board B = DefaultBoard();
  test::SetVariableByte(B, u"LBC", kLbcMode, 0);
  ASSERT_TRUE(Boot(B).EntryReturned);
  // The default board has 30h and 40h in tokens 57 and 58, so this also shows that nonzero values
  // alone do not cause the clearing; the mode has to be 1.
  for (uint64_t Token : {55, 56, 57, 58}) EXPECT_FALSE(N().PcdTokenWritten(Token)) << Token;
  EXPECT_EQ(N().PcdToken(61), 1u);
}

TEST_F(DriverMainTest, UnusableLbcLeavesThePcdDatabaseAlone) {
  // -1 removes the variable. 4 leaves offsets 0 to 3, so the read succeeds but the mode at byte 4
  // is missing.
  for (int Size : {-1, 4}) {
    Board B = DefaultBoard();
    if (Size < 0) {
      test::RemoveVariable(B, u"LBC");
    } else {
      test::ResizeVariable(B, u"LBC", Size);
    }
    ASSERT_TRUE(Boot(B).EntryReturned);
    // Includes the lookup of the protocol: with no mode to act on, the step ends before it asks
    // for the PCD service.
    EXPECT_THAT(Calls({"PcdTokenNumberProtocol.", "BS.LocateProtocol(PcdTokenNumberProtocol)"}), IsEmpty());
    EXPECT_EQ(N().NvsArea()->PanelRecord[0], 0x1B);  // the sequence went on
  }
}

TEST_F(DriverMainTest, WithoutPcdProtocolTheSequenceGoesOn) {
  Board B = DefaultBoard();
  B.PcdTokenNumberPresent = false;
  const sim::BootOutcome Outcome = Boot(B);
  ASSERT_TRUE(Outcome.EntryReturned);
  // A missing PCD protocol costs just the token step, unlike the three components of
  // MissingComponentTest, whose absence makes the entry fail.
  EXPECT_EQ(Outcome.EntryStatus, EFI_SUCCESS);
  EXPECT_THAT(Calls({"PcdTokenNumberProtocol."}), IsEmpty());
}

// Without the NVS area, the EC or the panel platform the driver has nothing
// to work on: it writes nothing and fails, and the image is unloaded clean.
class MissingComponentTest : public test::NotebookTest, public ::testing::WithParamInterface<int> {};

TEST_P(MissingComponentTest, WritesNothingAndReturnsAnError) {
  Board B = DefaultBoard();
  switch (GetParam()) {
    case 0: B.NvsAreaPresent = false; break;
    case 1: B.EcPresent = false; break;
    case 2: B.PanelPlatformPresent = false; break;
  }
  const sim::BootOutcome Outcome = Boot(B);
  ASSERT_TRUE(Outcome.EntryReturned);
  EXPECT_EQ(Outcome.EntryStatus, EFI_NOT_FOUND);
  // The filter includes reads as well as writes, so the lookup of the components has to be
  // finished before the first of them is used. Boot service calls made earlier in the entry are
  // left out on purpose.
  EXPECT_THAT(Calls({"RT.", "EcAccessProtocol.", "PanelPlatformProtocol.", "PcdTokenNumberProtocol.", "IO.Out8(7",
                     "BS.CreateEventEx"}),
              IsEmpty());
  // 00h means the status byte was not written: even a boot that skips the setup variables leaves
  // 10h here with the lid open.
  EXPECT_EQ(N().GetMachine().Cmos(0x72), 0x00);
}

// The numbers are the case labels of the switch above. One without a label would leave the board
// complete, and the test would fail on the entry status.
INSTANTIATE_TEST_SUITE_P(Components, MissingComponentTest, ::testing::Values(0, 1, 2));

}  // namespace
