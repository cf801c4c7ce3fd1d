// What the debug image tells a bring-up engineer: the lines that carry the
// driver's decisions, in the order the driver takes them, for the boards a
// bring-up most often meets, and a line with the offending length or offset
// for every input it refuses. Lines between the expected ones are not
// looked at, so a new line elsewhere does not break these tests.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <functional>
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
  // Twelve digits must stand alone. A 16-digit status is left as it is, because the character
  // before its last twelve digits is itself a hexadecimal digit, and 33FFF000h is too short to
  // match. The pattern consumes the character in front of the address, so the replacement puts it
  // back with $1.
  static const std::regex kHostAddress("(^|[^0-9A-F])[0-9A-F]{12}h");
  std::vector<std::string> Result;
  for (const std::string& Line : Lines) Result.push_back(std::regex_replace(Line, kHostAddress, "$1(host)h"));
  return Result;
}

// Expected, each line whole, appears in Lines in this order.
testing::AssertionResult InOrder(const std::vector<std::string>& Lines, const std::vector<std::string>& Expected) {
  // Each search starts where the previous one ended. Taking the earliest match is enough: it
  // leaves the most lines for the entries that follow, so a valid order is never missed. An empty
  // Expected succeeds.
  auto At = Lines.begin();
  for (const std::string& Line : Expected) {
    auto Found = std::find(At, Lines.end(), Line);
    if (Found == Lines.end()) {
      testing::AssertionResult Failure = testing::AssertionFailure();
      // Names only the first expected line that was not found; the entries after it have not been
      // looked for. The whole log follows, since a line that is present but too early is reported
      // in the same way as one that is absent.
      Failure << "missing, or not in this order: " << Line << "\nthe lines were:\n";
      for (const std::string& Written : Lines) Failure << "  " << Written << "\n";
      return Failure;
    }
    // Steps past the match, so that one written line cannot serve two expected ones: an entry
    // listed twice must have been written twice.
    At = Found + 1;
  }
  return testing::AssertionSuccess();
}

// Lines are compared whole, so the expected text needs the full prefix. It has no CR LF, because
// DebugLines() gives the lines without it.
std::string Info(const std::string& Text) { return "ZorvikPlatformDxe info " + Text; }
std::string Warning(const std::string& Text) { return "ZorvikPlatformDxe warning " + Text; }

sim::Board BoardFile(const std::string& Name) {
  sim::Board B;
  std::string Error;
  // A non-fatal check, because ASSERT_TRUE cannot be used in a function that returns a value.
  // After a failed load the test is marked as failed and goes on with B as the loader left it.
  EXPECT_TRUE(sim::LoadBoardFile(std::string(ZORVIK_BOARDS_DIR) + "/" + Name, &B, &Error)) << Error;
  return B;
}

// Shared by the plain and the parameterised tests below. PlayBoot creates the notebook, plays the
// boot to its end and only then takes the lines, so they include what the lock and ready-to-boot
// handlers wrote after the entry returned. A test that must act between creation and boot, or that
// needs the host addresses, calls Create and PlayWholeBoot itself.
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

// Upper-case digits without leading zeros, as the driver's lines show sizes and addresses: 0 gives
// "0h" and 495 gives "1EFh". The longest result has 16 digits, the h and the terminator, 18 bytes
// of the 24.
std::string Hex(uint64_t Value) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "%llXh", static_cast<unsigned long long>(Value));
  return Text;
}

// The image names itself before anything else: what was built, with which
// settings, under which file GUID, and where the loader put it, so that its
// link map can be laid over an address in a later line.
TEST_F(DecisionLinesTest, TheFirstLinesIdentifyTheImageAndWhereTheLoaderPlacedIt) {
  sim::Notebook& Notebook = Create(sim::DefaultBoard());
  sim::PlayWholeBoot(Notebook);
  // The raw lines are used here, not those of PlayBoot: the image base is an address in the host,
  // and masking it would remove the value that the second line is checked for.
  const std::vector<std::string>& Lines = Notebook.DebugLines();
  // Fatal, because the two lines are read by index below.
  ASSERT_GE(Lines.size(), 2u);
  char Setting[16];
  // Padded to four digits, since it forms the low half of a 32-bit number whose high half is 222E:
  // a setting of 12h must read 222E0012h, not 222E12h.
  std::snprintf(Setting, sizeof(Setting), "%04X", ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID);
  EXPECT_EQ(Lines[0], Info(std::string("entry: ZorvikPlatformDxe ") + ZORVIK_MODULE_VERSION + " build " +
                           std::to_string(ZORVIK_MODULE_BUILD_NUMBER) + ", DEBUG, board profile " +
                           board::kProfileName + ", DgpuSubsystemId 222E" + Setting + "h"));
  const EFI_LOADED_IMAGE_PROTOCOL& Image = Notebook.LoadedImage();
  // With a size of zero the comparison below would accept a line that reports no image at all.
  ASSERT_NE(Image.ImageSize, 0u);
  EXPECT_EQ(Lines[1], Info(std::string("entry: file GUID ") + ZORVIK_MODULE_FILE_GUID + ", image at " +
                           Hex(reinterpret_cast<uintptr_t>(Image.ImageBase)) + ", " + Hex(Image.ImageSize) +
                           " bytes"));
}

TEST_F(DecisionLinesTest, TheDefaultBoardWritesEveryStepOfTheBootAndNothingButInformation) {
  const std::vector<std::string> Lines = PlayBoot(sim::DefaultBoard());
  // Several values depend on each other. The table's 4 pages at 33FFB000h end at 33FFF000h, where
  // the control block starts. A00C7204h lies C7204h above the BAR0 value A0000000h, so its entry
  // has to follow the one that restores BAR0, or the resume would reach an address not yet
  // decoded. That entry's AND mask FFFFFFF7h clears bit 3 and its OR value 00000008h sets it,
  // keeping the other bits. The change of C0088488h from 0A000C01h to 08000C01h clears bit 25
  // alone.
  EXPECT_TRUE(InOrder(
      Lines,
      {
          Info("tsc: frequency table installed: 8F0E8F00h TSC ticks per second"),
          Info("s3: control block created at 33FFF000h, lock notification registered 1"),
          Info("smram: not running in SMRAM: no SMRAM copy of the control block"),
          Info("main: switchable graphics on (1h): 0:2.0 8086:3EA0, 0:1.0 8086:1901: GraphicsMode 13h"),
          Info("main: \"SaSetup\" read: 1EFh bytes"),
          Info("main: \"ZorvikConfig\" read: F2h bytes"),
          Info("main: \"ZorvikScratchData\" read: 31h bytes"),
          Info("main: \"ZorvikConfig\" byte 52 = 1h: switch 1 on, switch 2 off"),
          Info("main: switchable graphics 1h as recorded in \"ZorvikConfig\" byte 38: no change"),
          Info("console: \"LBC\" byte 4 1h, primary display 0h: 1 console path(s)"),
          Info("console: console path Acpi(PNP0A03,0)/Pci(0x2,0x0)/AcpiAdr(0x80010160)"),
          Info("console: path written as the only instance of \"ConOut\": attributes 7h"),
          Info("main: CMOS 72h = 13h: display setting 3h, EC 46h Ch, boot status flag 0h"),
          Info("main: \"LBC\" byte 4 = 1, PCD 57 30h, 58 40h: tokens 57, 58, 56, 55 set to 0"),
          Info("main: default PanelRecord: record 0 (key 1Bh)"),
          Info("panel: PciRoot(0x0)/Pci(0x2,0x0)/AcpiAdr(0x80010300): no panel output"),
          Info("panel: PciRoot(0x0)/Pci(0x2,0x0)/AcpiAdr(0x80010160): panel output _ADR 80010160h, EDID Discovered of "
               "80h bytes taken"),
          Info("panel: no CSM: the EDID Discovered instance's own EDID goes to identification"),
          Info("panel: EDID bytes 108-125 match built-in entry 7: replaced by it"),
          Info("s3: table created: 4 pages at 33FFB000h"),
          Info("s3: memory write EfiBootScriptWidthUint16 " + test::PciExpressHex(0, 2, 0, 0x04) +
               " = 0006h: appended"),
          Info("s3: memory write EfiBootScriptWidthUint32 " + test::PciExpressHex(0, 2, 0, 0x10) +
               " = A0000000h: appended"),
          Info("s3: memory read-write EfiBootScriptWidthUint32 A00C7204h: OR 00000008h, AND FFFFFFF7h: appended"),
          Info("panel: class code (byte 101) 1Bh: its record 0"),
          Info("panel: installed: PanelIndex 0h, PanelHActive 780h, ApplyPanelHook 0h"),
          Info("opregion: IGD OpRegion protocol present: updated now"),
          Info("opregion: OpRegion (host)h: PHED 1, BDDC = PanelEdid, CLID 1h (EC 46h Ch), BCLP 800000FFh, BCLM row 0h "
               "(PanelIndex 0h)"),
          Info("main: ready-to-boot handler registered"),
          Info("entry: returns EFI_SUCCESS: the driver stays resident"),
          Info("ready-to-boot: handler runs: discrete GPU 1, both GPUs 1"),
          Info("ready-to-boot: 0:31.3 and 0:31.6 command = 0006h"),
          Info("ready-to-boot: 1:0.0 subsystem 0000:0000: 40h = 222EFFFFh (FFFF:222E)"),
          Info("ready-to-boot: 1:0.1 subsystem 0000:0000: 40h = 222EFFFFh (FFFF:222E)"),
          Info("ready-to-boot: DgpuDeviceId = 1C8D10DEh (10DE:1C8D), read on bus 1h"),
          Info("ready-to-boot: discrete GPU register C0088488h: 0A000C01h -> 08000C01h"),
          Info("ready-to-boot: both GPUs: 1:0.0 command 0000h -> 0000h, decoding off"),
          Info("battery: battery 1 class 0, battery 2 class 0 (1 unsupported, 2 unauthorised): no warning"),
      }));
  // InOrder passes over lines it was not asked for, so this loop is what catches a warning or an
  // error written between the expected ones.
  for (const std::string& Line : Lines) {
    EXPECT_THAT(Line, testing::StartsWith("ZorvikPlatformDxe info ")) << "a clean boot warns of nothing";
  }
}

// A "ConOut" that the operating system left without an end node within its
// size: the line gives the size and where the walk stopped, and no byte of
// the refused value is printed.
TEST_F(DecisionLinesTest, ARefusedConOutSaysWhatWasWrongWithItAndThatThePathReplacedIt) {
  sim::Board B = sim::DefaultBoard();
  // A PciRoot node of 12 bytes and a Pci node of 6, with no end node after them: 18 bytes, the 12h
  // in both warnings. Each node is well formed by itself, so the walk fails only when it reaches
  // the end of the variable.
  std::vector<uint8_t> Truncated = sim::PciRootNode();
  const std::vector<uint8_t> Pci = sim::PciNode(2, 0);
  Truncated.insert(Truncated.end(), Pci.begin(), Pci.end());
  B.Variables.push_back({u"ConOut", EFI_GLOBAL_VARIABLE, 7, Truncated});

  const std::vector<std::string> Lines = PlayBoot(B);
  // The order tells the story: the driver has its own path, the walk refuses the stored value, the
  // console code decides to replace it, and the write succeeds. The last line is the same as on a
  // board with no stored "ConOut", which shows that nothing of the old value was kept.
  EXPECT_TRUE(InOrder(
      Lines,
      {
          Info("console: console path Acpi(PNP0A03,0)/Pci(0x2,0x0)/AcpiAdr(0x80010160)"),
          Warning("device-path: refused: no end node within 12h bytes"),
          Warning("console: stored \"ConOut\" of 12h bytes is malformed: replaced by the path alone"),
          Info("console: path written as the only instance of \"ConOut\": attributes 7h"),
      }));
}

TEST_F(DecisionLinesTest, AnUnknownPanelKeepsItsOwnEdidWithRecordZeroAndResumeEntries) {
  // 42h ends up in EDID byte 101, the class code, for which there is no record. Record 0 is then a
  // fallback, whereas the default board gets the same record because its class code 1Bh is that
  // record's key; only the class-code line tells the two apart. The entries for the S3 resume are
  // recorded for an unknown panel too.
  const std::vector<std::string> Lines = PlayBoot(test::PanelBoard(test::UnknownPanelEdid(0x42)));
  EXPECT_TRUE(InOrder(
      Lines,
      {
          Info("panel: PciRoot(0x0)/Pci(0x2,0x0)/AcpiAdr(0x80010400): panel output _ADR 80010400h, EDID Discovered of "
               "80h bytes taken"),
          Info("panel: unknown panel (product code 3412h): no built-in entry matches, its own EDID kept"),
          Info("s3: memory write EfiBootScriptWidthUint16 " + test::PciExpressHex(0, 2, 0, 0x04) +
               " = 0006h: appended"),
          Info("panel: resume entries for the integrated GPU handed to the S3 table: command, BAR0 A0000000h, panel "
               "power VDD override"),
          Info("panel: class code (byte 101) 42h: no record of its own, record 0"),
          Info("panel: installed: PanelIndex 0h, PanelHActive 780h, ApplyPanelHook 0h"),
          Info("opregion: IGD OpRegion protocol present: updated now"),
      }));
}

// Holds the name of the board file, not the board: the file is loaded in the test's body, and its
// name also gives the test its name.
struct SwitchableGraphicsCase {
  const char* Board;
  std::vector<std::string> Lines;
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in testing::Test a second
// time, as DecisionLinesTest already derives from it.
class SwitchableGraphicsChangeTest : public DecisionLinesTest,
                                     public testing::WithParamInterface<SwitchableGraphicsCase> {};

// The change and what followed it: the consoles deleted and the power cycle
// or the shutdown, or, where the state could not be recorded, nothing.
TEST_P(SwitchableGraphicsChangeTest, TheChangeAndWhatFollowedAreWritten) {
  EXPECT_TRUE(InOrder(PlayBoot(BoardFile(GetParam().Board)), GetParam().Lines));
}

// On the power-cycle board the path is first appended to "ConOut" and the variable deleted
// afterwards; in the other order the new path would outlive the reset. The locked board has to get
// as far as the CMOS line and the return of the entry, which shows that the boot carries on after
// the failed write.
INSTANTIATE_TEST_SUITE_P(
    Boards, SwitchableGraphicsChangeTest,
    testing::Values(
        SwitchableGraphicsCase{
            "sg_change_power_cycle.json",
            {
                Info("main: switchable graphics changed 0h -> 1h: recorded in \"ZorvikConfig\" byte 38"),
                Info("console: path appended to \"ConOut\": attributes 7h"),
                Info("main: \"ConOut\" deleted"),
                Info("main: \"ConErr\" deleted"),
                Info("main: requesting a power cycle: cycle data 5Ah, cookie 1122334455667788h"),
            }},
        SwitchableGraphicsCase{
            "sg_change_shutdown.json",
            {
                Info("main: switchable graphics changed 0h -> 1h: recorded in \"ZorvikConfig\" byte 38"),
                Info("main: \"ConOut\" deleted"),
                Info("main: \"ConErr\" deleted"),
                Info("main: no power-cycle protocol: shutting down"),
            }},
        SwitchableGraphicsCase{
            "sg_change_config_locked.json",
            {
                Warning("main: switchable graphics changed 0h -> 1h but \"ZorvikConfig\" not written ("
                        "EFI_WRITE_PROTECTED): change not acted on"),
                Info("main: CMOS 72h = 13h: display setting 3h, EC 46h Ch, boot status flag 0h"),
                Info("entry: returns EFI_SUCCESS: the driver stays resident"),
            }}),
    [](const testing::TestParamInfo<SwitchableGraphicsCase>& Info) {
      std::string Name = Info.param.Board;
      // Test names may not contain a dot. "sg_change_power_cycle.json" is first cut to
      // "sg_change_power_cycle" and then, without its underscores, becomes "sgchangepowercycle".
      Name = Name.substr(0, Name.find('.'));
      // std::remove only moves the kept characters forward and returns their new end; erase then
      // drops what is left behind it.
      Name.erase(std::remove(Name.begin(), Name.end(), '_'), Name.end());
      return Name;
    });

// After the power cycle the next boot finds the state it recorded.
TEST_F(DecisionLinesTest, TheBootAfterTheChangeFindsTheRecordedState) {
  // The lines of this boot are not needed, only the state it leaves in the notebook: byte 38 of
  // "ZorvikConfig" changed from 0h to 1h.
  PlayBoot(BoardFile("sg_change_power_cycle.json"));
  // Taken before the second PlayBoot, which creates another notebook. If the recorded state did
  // not carry over, the driver would see the same change again and ask for a power cycle on every
  // boot.
  const sim::Board Next = N().NextBoot();
  EXPECT_THAT(PlayBoot(Next),
              Contains(Info("main: switchable graphics 1h as recorded in \"ZorvikConfig\" byte 38: no change")));
}

// Inside SMRAM: the copy of the control block, the locks, and every lock-box
// message with the keeper's answer.
TEST_F(DecisionLinesTest, TheSmramBoardWritesTheMirrorAndEveryLockBoxMessage) {
  const std::vector<std::string> Lines = PlayBoot(BoardFile("smram.json"));
  // Closing the table adds 3 bytes, 50h to 53h, and the end-of-boot script has that same length.
  // For a box that gets attributes, the save comes first, since the keeper can only set them on a
  // box it holds. The box AEA6B965 is saved at the lock and restored at the end of boot, before
  // the last two boxes are saved. SMRAM addresses appear as (host)h because they differ from run
  // to run.
  EXPECT_TRUE(InOrder(
      Lines,
      {
          Info("s3: control block created at 33FFF000h, lock notification registered 1"),
          Info("smram: SMRAM copy of the control block at (host)h (PCD 63), created here"),
          Info("entry: returns EFI_SUCCESS: the driver stays resident"),
          Info("s3: DXE SMM ready-to-lock: table 33FFB000h (4 pages, ScriptLength 50h) to close, lock and save"),
          Info("s3: table closed: TotalLength 53h"),
          Info("lockbox: save of AEA6B965-DCF5-4311-B4B8-0F12464494D2: keeper EFI_SUCCESS"),
          Info("lockbox: set attributes of AEA6B965-DCF5-4311-B4B8-0F12464494D2: keeper EFI_SUCCESS"),
          Info("lockbox: save of 1810AB4A-2314-4DF6-81EB-67C6EC058591: keeper EFI_SUCCESS"),
          Info("lockbox: set attributes of 1810AB4A-2314-4DF6-81EB-67C6EC058591: keeper EFI_SUCCESS"),
          Info("smram: SMM ready-to-lock: control block copied to (host)h, work goes on there"),
          Info("ready-to-boot: handler runs: discrete GPU 1, both GPUs 1"),
          Info("smram: end of boot: saving the end-of-boot script of 53h bytes and the control block"),
          Info("lockbox: restore of AEA6B965-DCF5-4311-B4B8-0F12464494D2: keeper EFI_SUCCESS"),
          Info("lockbox: save of B5AF1D7A-B8CF-4EB3-8925-A820E16B687D: keeper EFI_SUCCESS"),
          Info("lockbox: save of 627EE2DA-3BF9-439B-929F-2E0E6E9DBA62: keeper EFI_SUCCESS"),
          Info("lockbox: set attributes of 627EE2DA-3BF9-439B-929F-2E0E6E9DBA62: keeper EFI_SUCCESS"),
      }));
}

// Faults may be empty, and the boot then runs without an injected failure. Absent is compared with
// whole lines, so it must be a complete line with its prefix; a fragment would match nothing and
// the check would pass without testing anything.
struct OutcomeCase {
  const char* Name;
  sim::Board Board;
  std::function<void(sim::Faults&)> Faults;
  std::vector<std::string> Lines;  // in this order
  std::string Absent;              // the line that would claim the opposite
};

class OutcomeTest : public DecisionLinesTest, public testing::WithParamInterface<OutcomeCase> {};

// A line says what the call it reports did: a refused call is a warning
// with its status and what the boot or the S3 resume goes without, and the
// success line is not written.
TEST_P(OutcomeTest, TheLinesSayWhatHappenedAndNothingElse) {
  sim::Notebook& Notebook = Create(GetParam().Board);
  // The faults have to be set after the notebook exists and before the boot is played, which is
  // why PlayBoot cannot be used here. Calling an empty std::function would throw, hence the
  // condition.
  if (GetParam().Faults) GetParam().Faults(Notebook.GetFaults());
  sim::PlayWholeBoot(Notebook);
  const std::vector<std::string> Lines = WithoutHostAddresses(Notebook.DebugLines());
  EXPECT_TRUE(InOrder(Lines, GetParam().Lines));
  EXPECT_THAT(Lines, Not(Contains(GetParam().Absent)));
}

std::function<void(sim::Faults&)> Failing(const char* Call, unsigned Nth) {
  // Nth counts from 1 and one call fails: with LockBoxKeeper.Save and 1, the table's save is
  // refused and the next save succeeds. The lambda outlives this function, so it captures by
  // value; Call remains a pointer and must be a string literal or something that lives as long.
  return [Call, Nth](sim::Faults& F) { F.FailAt(Call, Nth, EFI_DEVICE_ERROR.Value); };
}

sim::Board LockedBeforeTheDriver() {
  sim::Board B = sim::DefaultBoard();
  // The lock is signalled before the driver is loaded, so each entry the driver tries to add finds
  // the table already locked.
  B.DxeSmmReadyToLock = sim::Board::ReadyToLock::AtStart;
  return B;
}

// The second Set32 is the one for token 58, because the tokens are set in the order 57, 58, 56,
// 55; a single refusal is enough to turn the summary line into a warning. A refused save of the
// table does not stop the control block's save. With no entry recorded there is no buffer, so the
// save is not sent, the keeper has no such box, and setting its attributes gives EFI_NOT_FOUND.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, OutcomeTest,
    testing::Values(
        OutcomeCase{"RefusedPcdSet",
                    sim::DefaultBoard(),
                    Failing("PcdTokenNumberProtocol.Set32", 2),
                    {Warning("main: PCD token 58 not set to 0: EFI_DEVICE_ERROR"),
                     Warning("main: \"LBC\" byte 4 = 1, PCD 57 30h, 58 40h: tokens 57, 58, 56, 55 not all set to 0")},
                    Info("main: \"LBC\" byte 4 = 1, PCD 57 30h, 58 40h: tokens 57, 58, 56, 55 set to 0")},
        OutcomeCase{"RefusedConOutWrite",
                    sim::DefaultBoard(),
                    Failing("RT.SetVariable", 1),
                    {Warning("console: path not written as the only instance of \"ConOut\": SetVariable with "
                             "attributes 7h EFI_DEVICE_ERROR")},
                    Info("console: path written as the only instance of \"ConOut\": attributes 7h")},
        OutcomeCase{"TableRefusedByTheKeeper",
                    sim::DefaultBoard(),
                    Failing("LockBoxKeeper.Save", 1),
                    {Info("s3: DXE SMM ready-to-lock: table 33FFB000h (4 pages, ScriptLength 50h) to close, lock "
                          "and save"),
                     Warning("lockbox: save of AEA6B965-DCF5-4311-B4B8-0F12464494D2 refused: keeper "
                             "EFI_DEVICE_ERROR: the S3 resume lacks the table"),
                     Info("lockbox: save of 1810AB4A-2314-4DF6-81EB-67C6EC058591: keeper EFI_SUCCESS")},
                    Info("lockbox: save of AEA6B965-DCF5-4311-B4B8-0F12464494D2: keeper EFI_SUCCESS")},
        // A lock before any entry: the lock box is named by its GUID, not by
        // where the GUID lies in memory.
        OutcomeCase{"LockBeforeAnyEntry",
                    BoardFile("csm.json"),
                    nullptr,
                    {Info("s3: DXE SMM ready-to-lock before any entry: no table to close, save or replay"),
                     Warning("lockbox: save of AEA6B965-DCF5-4311-B4B8-0F12464494D2 not sent: buffer 0h, length "
                             "0h: the S3 resume lacks the table"),
                     Warning("lockbox: set attributes of AEA6B965-DCF5-4311-B4B8-0F12464494D2 refused: keeper "
                             "EFI_NOT_FOUND: the S3 resume lacks the table"),
                     Info("lockbox: save of 1810AB4A-2314-4DF6-81EB-67C6EC058591: keeper EFI_SUCCESS")},
                    Info("s3: DXE SMM ready-to-lock: table 0h (0 pages, ScriptLength 0h) locked and saved")},
        OutcomeCase{"EntriesAfterTheLock",
                    LockedBeforeTheDriver(),
                    nullptr,
                    {Warning("s3: entry of 21 bytes refused: the table is locked and this is not SMRAM"),
                     Warning("s3: memory write EfiBootScriptWidthUint16 " + test::PciExpressHex(0, 2, 0, 0x04) +
                             " = 0006h not recorded, not restored on resume"),
                     Warning("s3: memory read-write EfiBootScriptWidthUint32 A00C7204h: OR 00000008h, AND FFFFFFF7h "
                             "not recorded, not restored on resume")},
                    Info("s3: memory write EfiBootScriptWidthUint16 " + test::PciExpressHex(0, 2, 0, 0x04) +
                         " = 0006h: appended")}),
    [](const testing::TestParamInfo<OutcomeCase>& Info) { return std::string(Info.param.Name); });

struct RefusedInputCase {
  const char* Name;
  sim::Board Board;
  std::string Line;
};

class RefusedInputTest : public DecisionLinesTest, public testing::WithParamInterface<RefusedInputCase> {};

// Every input the driver refuses gets a line with what was wrong with it.
TEST_P(RefusedInputTest, TheRefusalSaysWhatWasWrong) {
  // Looks for the one line anywhere in the boot. The line is compared whole, so the length or
  // offset in it must be exact.
  EXPECT_THAT(PlayBoot(GetParam().Board), Contains(GetParam().Line));
}

sim::Board WithVariableSize(const std::u16string& Name, size_t Size) {
  sim::Board B = sim::DefaultBoard();
  test::ResizeVariable(B, Name, Size);
  return B;
}

// A SizeOfEdid that is given replaces the reported size only; the EDID bytes stay as they are.
// Thus 121 describes a 128-byte block as 79h bytes long, 7 too few. Without a value the size does
// not get in the way, and the checks on the contents are reached.
sim::Board WithEdidInstance(std::optional<std::vector<uint8_t>> Path, std::optional<uint32_t> SizeOfEdid,
                            std::vector<uint8_t> Edid = sim::BuiltInEdidWith(5)) {
  sim::BoardEdidInstance Instance = test::EdidInstance(std::move(Path), std::move(Edid));
  Instance.SizeOfEdid = SizeOfEdid;
  return test::PanelBoard({Instance});
}

// PciRoot(0) and then a node too short to hold its own header.
std::vector<uint8_t> PathWithAShortNode() {
  std::vector<uint8_t> Path = sim::PciRootNode();
  // Type 1, subtype 1 and a little-endian length of 2, although the header alone takes 4 bytes. A
  // walk that trusted this length would step into the middle of the header. The end node behind it
  // is valid, so the short node is the only fault in the path.
  const std::vector<uint8_t> Short = {0x01, 0x01, 0x02, 0x00};
  const std::vector<uint8_t> End = sim::EndEntireNode();
  Path.insert(Path.end(), Short.begin(), Short.end());
  Path.insert(Path.end(), End.begin(), End.end());
  return Path;
}

// The sizes lie one byte beyond the limit. A "ZorvikConfig" of 34h bytes ends at byte 51 and so
// lacks byte 52, the switch byte; 35h bytes would include it. "SaSetup" of 1F0h bytes exceeds the
// buffer of 1EFh, and GetVariable reports the size it needs. The EDID sum is taken modulo 256 and
// must be 0. The short node starts at Ch, after the 12 bytes of PciRoot, and 3F4h bytes left there
// means a walk limited to 400h bytes.
INSTANTIATE_TEST_SUITE_P(
    Inputs, RefusedInputTest,
    testing::Values(
        RefusedInputCase{"ShortZorvikConfig", WithVariableSize(kZorvikConfigName, kZorvikConfigMinimumSize - 1),
                         Warning("main: \"ZorvikConfig\" refused: 34h bytes, shorter than the 35h it must hold")},
        RefusedInputCase{"LongSaSetup", WithVariableSize(kSaSetupName, kSaSetupSize + 1),
                         Warning("main: \"SaSetup\" not read: EFI_BUFFER_TOO_SMALL, size 1F0h (buffer 1EFh)")},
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
