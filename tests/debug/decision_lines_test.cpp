// What the debug image tells a bring-up engineer: the lines that carry the
// driver's decisions, in the order the driver takes them, for the boards a
// bring-up most often meets, and a line with the offending length or offset
// for every input it refuses. Lines between the expected ones are not
// looked at, so a new line elsewhere does not break these tests.
#include <gmock/gmock.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/setup_variables.h"
#include "sim/board.h"
#include "sim/display_board.h"
#include "sim/whole_boot.h"
#include "tests/board_addresses.h"
#include "tests/display/panel_test_support.h"
#include "tests/notebook_fixture.h"
#include "uefi/guids.h"

namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::Not;

// Handles, pool and SMRAM lie in the host's heap, at other addresses in every
// run, written with 12 digits; the pages below 4 GiB the simulator hands out
// do not move, and a status has 16 digits.
std::vector<std::string> WithoutHostAddresses(const std::vector<std::string>& Lines) {
  static const std::regex kHostAddress("(^|[^0-9A-F])[0-9A-F]{12}h");
  std::vector<std::string> Result;
  for (const std::string& Line : Lines) Result.push_back(std::regex_replace(Line, kHostAddress, "$1(host)h"));
  return Result;
}

// Expected, each line whole, appears in Lines in this order.
testing::AssertionResult InOrder(const std::vector<std::string>& Lines, const std::vector<std::string>& Expected) {
  auto At = Lines.begin();
  for (const std::string& Line : Expected) {
    auto Found = std::find(At, Lines.end(), Line);
    if (Found == Lines.end()) {
      testing::AssertionResult Failure = testing::AssertionFailure();
      Failure << "missing, or not in this order: " << Line << "\nthe lines were:\n";
      for (const std::string& Written : Lines) Failure << "  " << Written << "\n";
      return Failure;
    }
    At = Found + 1;
  }
  return testing::AssertionSuccess();
}

std::string Info(const std::string& Text) { return "ZorvikPlatformDxe info " + Text; }
std::string Warning(const std::string& Text) { return "ZorvikPlatformDxe warning " + Text; }

sim::Board BoardFile(const std::string& Name) {
  sim::Board B;
  std::string Error;
  EXPECT_TRUE(sim::LoadBoardFile(std::string(ZORVIK_BOARDS_DIR) + "/" + Name, &B, &Error)) << Error;
  return B;
}

class DecisionLinesTest : public test::NotebookTest {
 protected:
  // The whole boot as the platform plays it: entry, later events, SMM lock,
  // ready-to-boot and, on the SMRAM board, the end of boot and a resume.
  std::vector<std::string> PlayBoot(const sim::Board& B) {
    sim::WholeBoot Boot = sim::PlayWholeBoot(Create(B));
    Outcome_ = Boot.Outcome;
    return WithoutHostAddresses(N().DebugLines());
  }
  sim::BootOutcome Outcome_;
};

TEST_F(DecisionLinesTest, TheDefaultBoardWritesEveryStepOfTheBootAndNothingButInformation) {
  const std::vector<std::string> Lines = PlayBoot(sim::DefaultBoard());
  EXPECT_TRUE(InOrder(
      Lines,
      {
          Info("tsc: frequency table installed: 8F225580h TSC ticks per second"),
          Info("s3: control block created at 33FFF000h, lock notification registered 1"),
          Info("smram: not running in SMRAM: no SMRAM copy of the control block"),
          Info("main: switchable graphics on (1h): 0:2.0 ID 3EA08086h, 0:1.0 ID 19018086h: GraphicsMode 13h"),
          Info("main: \"SaSetup\" read: 1EFh bytes"),
          Info("main: \"ZorvikConfig\" read: F2h bytes"),
          Info("main: \"ZorvikScratchData\" read: 31h bytes"),
          Info("main: \"ZorvikConfig\" byte 52 = 1h: switch 1 on, switch 2 off"),
          Info("main: switchable graphics 1h as recorded in \"ZorvikConfig\" byte 38: no change"),
          Info("console: \"LBC\" byte 4 1h, primary display 0h: 1 console path(s)"),
          Info("console: console path Acpi(PNP0A03,0)/Pci(0x2,0x0)/AcpiAdr(0x80010160)"),
          Info("console: path written as the only instance of \"ConOut\": attributes 7h, SetVariable status 0h"),
          Info("main: CMOS 72h = 13h: display setting 3h, EC 46h Ch, boot status flag 0h"),
          Info("main: \"LBC\" byte 4 = 1, PCD 57 30h, 58 40h: tokens 57, 58, 56, 55 set to 0"),
          Info("main: default PanelRecord: record 0 (key 1Bh)"),
          Info("panel: handle (host)h: panel output _ADR 80010160h, EDID Discovered of 80h bytes taken"),
          Info("panel: no CSM: the EDID Discovered instance's own EDID goes to identification"),
          Info("panel: EDID bytes 108-125 match built-in entry 7: replaced by it"),
          Info("s3: table created: 4 pages at 33FFB000h"),
          Info("s3: memory write width 1h at " + test::PciExpressHex(0, 2, 0, 0x04) + ": appended"),
          Info("s3: memory write width 2h at " + test::PciExpressHex(0, 2, 0, 0x10) + ": appended"),
          Info("s3: memory read-write width 2h at A00C7204h: appended"),
          Info("panel: class code (byte 101) 1Bh: its record 0"),
          Info("panel: installed: PanelIndex 0h, PanelHActive 780h, ApplyPanelHook 0h"),
          Info("opregion: IGD OpRegion protocol present: updated now"),
          Info("opregion: OpRegion (host)h: PHED 1, BDDC = PanelEdid, CLID 1h (EC 46h Ch), BCLP 800000FFh, BCLM row 0h "
               "(PanelIndex 0h)"),
          Info("main: ready-to-boot handler registered"),
          Info("entry: returns 0h: the driver stays resident"),
          Info("ready-to-boot: handler runs: discrete GPU 1, both GPUs 1"),
          Info("ready-to-boot: 0:31.3 and 0:31.6 command = 0006h"),
          Info("ready-to-boot: 1:0.0 subsystem ID 00000000h: 40h = 222EFFFFh"),
          Info("ready-to-boot: 1:0.1 subsystem ID 00000000h: 40h = 222EFFFFh"),
          Info("ready-to-boot: DgpuDeviceId = 1C8D10DEh, read on bus 1h"),
          Info("ready-to-boot: discrete GPU register C0088488h: 0A000C01h -> 08000C01h"),
          Info("ready-to-boot: both GPUs: 1:0.0 command 0000h -> 0000h, decoding off"),
          Info("battery: battery 1 class 0, battery 2 class 0 (1 unsupported, 2 unauthorised): no warning"),
      }));
  for (const std::string& Line : Lines) {
    EXPECT_THAT(Line, testing::StartsWith("ZorvikPlatformDxe info ")) << "a clean boot warns of nothing";
  }
}

// A "ConOut" that the operating system left without an end node within its
// size: the line gives the size and where the walk stopped, and no byte of
// the refused value is printed.
TEST_F(DecisionLinesTest, ARefusedConOutSaysWhatWasWrongWithItAndThatThePathReplacedIt) {
  sim::Board B = sim::DefaultBoard();
  std::vector<uint8_t> Truncated = sim::PciRootNode();
  const std::vector<uint8_t> Pci = sim::PciNode(2, 0);
  Truncated.insert(Truncated.end(), Pci.begin(), Pci.end());
  B.Variables.push_back({u"ConOut", EFI_GLOBAL_VARIABLE, 7, Truncated});

  const std::vector<std::string> Lines = PlayBoot(B);
  EXPECT_TRUE(InOrder(
      Lines,
      {
          Info("console: console path Acpi(PNP0A03,0)/Pci(0x2,0x0)/AcpiAdr(0x80010160)"),
          Warning("device-path: refused: no end node within 12h bytes"),
          Warning("console: stored \"ConOut\" of 12h bytes is malformed: replaced by the path alone"),
          Info("console: path written as the only instance of \"ConOut\": attributes 7h, SetVariable status 0h"),
      }));
}

TEST_F(DecisionLinesTest, AnUnknownPanelKeepsItsOwnEdidWithRecordZeroAndResumeEntries) {
  const std::vector<std::string> Lines = PlayBoot(test::PanelBoard(test::UnknownPanelEdid(0x42)));
  EXPECT_TRUE(InOrder(
      Lines,
      {
          Info("panel: handle (host)h: panel output _ADR 80010400h, EDID Discovered of 80h bytes taken"),
          Info("panel: unknown panel (product code 3412h): no built-in entry matches, its own EDID kept"),
          Info("s3: memory write width 1h at " + test::PciExpressHex(0, 2, 0, 0x04) + ": appended"),
          Info("panel: resume entries for the integrated GPU: command, BAR0 A0000000h, panel power VDD override"),
          Info("panel: class code (byte 101) 42h: no record of its own, record 0"),
          Info("panel: installed: PanelIndex 0h, PanelHActive 780h, ApplyPanelHook 0h"),
          Info("opregion: IGD OpRegion protocol present: updated now"),
      }));
}

struct SwitchableGraphicsCase {
  const char* Board;
  std::vector<std::string> Lines;
};

class SwitchableGraphicsChangeTest : public DecisionLinesTest,
                                     public testing::WithParamInterface<SwitchableGraphicsCase> {};

// The change and what followed it: the consoles deleted and the power cycle
// or the shutdown, or, where the state could not be recorded, nothing.
TEST_P(SwitchableGraphicsChangeTest, TheChangeAndWhatFollowedAreWritten) {
  EXPECT_TRUE(InOrder(PlayBoot(BoardFile(GetParam().Board)), GetParam().Lines));
}

INSTANTIATE_TEST_SUITE_P(
    Boards, SwitchableGraphicsChangeTest,
    testing::Values(
        SwitchableGraphicsCase{
            "sg_change_power_cycle.json",
            {
                Info("main: switchable graphics changed 0h -> 1h: recorded in \"ZorvikConfig\" byte 38"),
                Info("console: path appended to \"ConOut\": attributes 7h, SetVariable status 0h"),
                Info("main: \"ConOut\" deleted (status 0h), \"ConErr\" deleted (status 0h)"),
                Info("main: power cycle requested: cycle data 5Ah, cookie 1122334455667788h"),
            }},
        SwitchableGraphicsCase{
            "sg_change_shutdown.json",
            {
                Info("main: switchable graphics changed 0h -> 1h: recorded in \"ZorvikConfig\" byte 38"),
                Info("main: \"ConOut\" deleted (status 0h), \"ConErr\" deleted (status 0h)"),
                Info("main: no power-cycle protocol: shutting down"),
            }},
        SwitchableGraphicsCase{
            "sg_change_config_locked.json",
            {
                Warning("main: switchable graphics changed 0h -> 1h but \"ZorvikConfig\" not written (status "
                        "8000000000000008h): change not acted on"),
                Info("main: CMOS 72h = 13h: display setting 3h, EC 46h Ch, boot status flag 0h"),
                Info("entry: returns 0h: the driver stays resident"),
            }}),
    [](const testing::TestParamInfo<SwitchableGraphicsCase>& Info) {
      std::string Name = Info.param.Board;
      Name = Name.substr(0, Name.find('.'));
      Name.erase(std::remove(Name.begin(), Name.end(), '_'), Name.end());
      return Name;
    });

// After the power cycle the next boot finds the state it recorded.
TEST_F(DecisionLinesTest, TheBootAfterTheChangeFindsTheRecordedState) {
  PlayBoot(BoardFile("sg_change_power_cycle.json"));
  const sim::Board Next = N().NextBoot();
  EXPECT_THAT(PlayBoot(Next),
              Contains(Info("main: switchable graphics 1h as recorded in \"ZorvikConfig\" byte 38: no change")));
}

// Inside SMRAM: the copy of the control block, the locks, and every lock-box
// message with the keeper's answer.
TEST_F(DecisionLinesTest, TheSmramBoardWritesTheMirrorAndEveryLockBoxMessage) {
  const std::vector<std::string> Lines = PlayBoot(BoardFile("smram.json"));
  EXPECT_TRUE(InOrder(
      Lines,
      {
          Info("s3: control block created at 33FFF000h, lock notification registered 1"),
          Info("smram: SMRAM copy of the control block at (host)h (PCD 63), created here"),
          Info("entry: returns 0h: the driver stays resident"),
          Info("s3: DXE SMM ready-to-lock: table 33FFB000h (4 pages, ScriptLength 50h) locked and saved"),
          Info("s3: table closed: TotalLength 53h"),
          Info("lockbox: save of AEA6B965h: Communicate 0h, keeper status 0h"),
          Info("lockbox: set attributes of AEA6B965h: Communicate 0h, keeper status 0h"),
          Info("lockbox: save of 1810AB4Ah: Communicate 0h, keeper status 0h"),
          Info("lockbox: set attributes of 1810AB4Ah: Communicate 0h, keeper status 0h"),
          Info("smram: SMM ready-to-lock: control block copied to (host)h, work goes on there"),
          Info("ready-to-boot: handler runs: discrete GPU 1, both GPUs 1"),
          Info("smram: end of boot: end-of-boot script of 53h bytes and the control block saved"),
          Info("lockbox: restore of AEA6B965h: Communicate 0h, keeper status 0h"),
          Info("lockbox: save of B5AF1D7Ah: Communicate 0h, keeper status 0h"),
          Info("lockbox: save of 627EE2DAh: Communicate 0h, keeper status 0h"),
          Info("lockbox: set attributes of 627EE2DAh: Communicate 0h, keeper status 0h"),
      }));
}

struct RefusedInputCase {
  const char* Name;
  sim::Board Board;
  std::string Line;
};

class RefusedInputTest : public DecisionLinesTest, public testing::WithParamInterface<RefusedInputCase> {};

// Every input the driver refuses gets a line with what was wrong with it.
TEST_P(RefusedInputTest, TheRefusalSaysWhatWasWrong) {
  EXPECT_THAT(PlayBoot(GetParam().Board), Contains(GetParam().Line));
}

sim::Board WithVariableSize(const std::u16string& Name, size_t Size) {
  sim::Board B = sim::DefaultBoard();
  test::ResizeVariable(B, Name, Size);
  return B;
}

sim::Board WithEdidInstance(std::optional<std::vector<uint8_t>> Path, std::optional<uint32_t> SizeOfEdid,
                            std::vector<uint8_t> Edid = sim::BuiltInEdidWith(5)) {
  sim::BoardEdidInstance Instance = test::EdidInstance(std::move(Path), std::move(Edid));
  Instance.SizeOfEdid = SizeOfEdid;
  return test::PanelBoard({Instance});
}

// PciRoot(0) and then a node too short to hold its own header.
std::vector<uint8_t> PathWithAShortNode() {
  std::vector<uint8_t> Path = sim::PciRootNode();
  const std::vector<uint8_t> Short = {0x01, 0x01, 0x02, 0x00};
  const std::vector<uint8_t> End = sim::EndEntireNode();
  Path.insert(Path.end(), Short.begin(), Short.end());
  Path.insert(Path.end(), End.begin(), End.end());
  return Path;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, RefusedInputTest,
    testing::Values(
        RefusedInputCase{"ShortZorvikConfig", WithVariableSize(kZorvikConfigName, kZorvikConfigMinimumSize - 1),
                         Warning("main: \"ZorvikConfig\" refused: 34h bytes, shorter than the 35h it must hold")},
        RefusedInputCase{"LongSaSetup", WithVariableSize(kSaSetupName, kSaSetupSize + 1),
                         Warning("main: \"SaSetup\" not read: status 8000000000000005h, size 1F0h (buffer 1EFh)")},
        RefusedInputCase{"EdidOfSevenBytesLess", WithEdidInstance(sim::IntegratedGpuOutputPath(0x80010400), 121),
                         Warning("panel: EDID refused: 79h bytes, shorter than the 80h of a base block")},
        RefusedInputCase{"EdidWithWrongChecksum",
                         WithEdidInstance(sim::IntegratedGpuOutputPath(0x80010400), std::nullopt,
                                          sim::BuiltInEdidWith(5, {{60, 0x41}}, true)),
                         Warning("panel: EDID refused: bytes 0-127 sum to 1h, not 0 (checksum byte 127 is 3Fh)")},
        RefusedInputCase{"EdidOnAPathWithAShortNode", WithEdidInstance(PathWithAShortNode(), std::nullopt),
                         Warning("device-path: refused: node at offset Ch has length 2h, 3F4h bytes left")}),
    [](const testing::TestParamInfo<RefusedInputCase>& Info) { return std::string(Info.param.Name); });

}  // namespace
