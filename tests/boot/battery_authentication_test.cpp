// The battery authentication warning at ready-to-boot: the EC reads, which
// text the two batteries call for, the screen as it is drawn and the wait
// for Esc at TPL_CALLBACK.
#include <string>
#include <vector>

#include "tests/notebook_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using sim::Board;
using sim::DefaultBoard;

// The two texts as the warning screens read; "\n\r" ends each line.
const std::u16string kUnauthorised =
    u"This system does not support batteries that are not genuine Zorvik-made or \n\r"
    u"authorized. The system will continue to boot, but may not charge unauthorized \n\r"
    u"batteries. \n\r\n"
    u"ATTENTION: Zorvik has no responsibility for the performance or safety of \n\r"
    u"unauthorized batteries, and provides no warranties for failures or damage \n\r"
    u"arising out of their use. \n\r\n"
    u"Press the ESC key to continue.";
// The whole text goes out in one string of 184 characters, blanks before a line end included. The
// first line has no such blank, the second has one, so tidying either changes the length the tests
// expect.
const std::u16string kUnsupported =
    u"The battery installed is not supported by this system and will not charge.\n\r"
    u"Please replace the battery with the correct Zorvik battery for this system. \n\r"
    u"Press the ESC key to continue.";

// What precedes the text on the console, in order. The clear comes before the attribute, so the
// cleared cells keep the attribute that stood before, and the text is then written from column 0,
// row 0.
const std::vector<std::string> kShowCalls = {"ConOut.ClearScreen() -> EFI_SUCCESS",
                                             "ConOut.SetAttribute(Fh) -> EFI_SUCCESS",
                                             "ConOut.SetCursorPosition(0h, 0h) -> EFI_SUCCESS"};

// EcBattery1Status, EcBattery1Auth, EcBattery2Status, EcBattery2Auth.
Board Batteries(uint8_t Status1, uint8_t Auth1, uint8_t Status2, uint8_t Auth2,
                const std::vector<std::string>& Keys = {"Esc"}) {
  // Registers 38h and D1h belong to the first battery, 39h and D2h to the second; whatever else
  // the default board sets stays as it is.
  Board B = DefaultBoard();
  B.EcRegisters[0x38] = Status1;
  B.EcRegisters[0xD1] = Auth1;
  B.EcRegisters[0x39] = Status2;
  B.EcRegisters[0xD2] = Auth2;
  // Dropping the default board's keys leaves just the listed ones to be typed, in this order. The
  // result of KeyFromName is dereferenced unchecked, so a name must be one it knows.
  B.Keys.clear();
  for (const std::string& K : Keys) B.Keys.push_back(*sim::KeyFromName(K));
  return B;
}

class BatteryWarningTest : public test::NotebookTest {
 protected:
  // Clearing the trace between the entry and the signal keeps the entry's calls out of the lists
  // compared later. Tests that inject faults do these steps themselves, because the fault has to
  // be set between the two.
  void BootToReadyToBoot(const Board& B) {
    ASSERT_TRUE(Boot(B).EntryReturned);
    N().GetTrace().Clear();
    N().SignalReadyToBoot();
  }
  sim::Console& Console() { return N().GetConsole(); }
  // Output, key reads and waits are filtered together, so the list shows how they interleave and
  // not just that they happened.
  std::vector<std::string> ConsoleCalls() { return Calls({"ConOut.", "ConIn.", "BS.WaitForEvent"}); }
};

TEST(BatteryWarningTextTest, TextsHaveTheirLengths) {
  // The trace records a character count instead of the text: 381 appears as 17Dh and 184 as B8h.
  // As the two lengths differ, the count alone tells which text was sent.
  EXPECT_EQ(kUnauthorised.size(), 381u);
  EXPECT_EQ(kUnsupported.size(), 184u);
}

// None means that the console is not touched at all: no clear, no text and no wait for a key.
enum class Warning { None, Unauthorised, Unsupported };

struct BatteryCase {
  const char* Name;
  uint8_t Status1, Auth1, Status2, Auth2;
  // The complete list of EC reads. A status with bit 80h is followed by a read of that battery's
  // authentication register; without the bit the next status follows. Status 88h and then 0h thus
  // gives three reads: 38h, D1h, 39h.
  std::vector<std::string> EcReads;
  Warning Shown;
};

// WithParamInterface adds the parameter to a fixture that already derives from the test class;
// TestWithParam would bring in that base a second time.
class BatteryClassTest : public BatteryWarningTest, public ::testing::WithParamInterface<BatteryCase> {};

TEST_P(BatteryClassTest, ReadsTheEcInOrderAndShowsAtMostOneText) {
  const BatteryCase& C = GetParam();
  // The default key list holds Esc, so a case that shows a warning also gets past its wait.
  BootToReadyToBoot(Batteries(C.Status1, C.Auth1, C.Status2, C.Auth2));
  EXPECT_THAT(Calls({"EcAccessProtocol."}), ElementsAreArray(C.EcReads));
  // Besides the empty call list, the banner still standing on row 0 shows that the screen was not
  // cleared.
  if (C.Shown == Warning::None) {
    EXPECT_THAT(ConsoleCalls(), IsEmpty());
    EXPECT_EQ(Console().ScreenLines()[0], sim::Console::kBanner);
    return;
  }
  const std::u16string& Text = C.Shown == Warning::Unauthorised ? kUnauthorised : kUnsupported;
  std::vector<std::string> Expected = kShowCalls;
  Expected.push_back("ConOut.OutputString(" + sim::Hex(Text.size()) + " characters) -> EFI_SUCCESS");
  const std::vector<std::string> Calls = ConsoleCalls();
  // The comparison below builds a range as long as Expected from the front of Calls; a shorter
  // list would put its end past the last element, so the test stops here instead.
  ASSERT_GE(Calls.size(), Expected.size());
  // Just the drawing calls are compared; the wait that follows them has tests of its own.
  EXPECT_EQ(std::vector<std::string>(Calls.begin(), Calls.begin() + Expected.size()), Expected);
  // Exactly one string was output, so two affected batteries still give one text.
  EXPECT_THAT(Console().Output(), ElementsAre(Text));
}

// The first two are bits of a status register, the third a bit of an authentication register. The
// cases also set the complement: status F7h is present with all bits but 08h and gives no warning,
// and authentication EFh has all bits but 10h and counts as unauthorised.
constexpr uint8_t kPresent = 0x80, kFailed = 0x08, kUnsupportedKind = 0x10;

// A battery counts when its status has both 80h and 08h; bit 10h of its authentication then
// selects unsupported, its absence unauthorised. Unauthorised wins over unsupported: with FFh for
// the first battery and 0h for the second, the unauthorised text appears, so the first battery's
// result must not end the check.
INSTANTIATE_TEST_SUITE_P(
    Batteries, BatteryClassTest,
    ::testing::Values(
        BatteryCase{"NeitherPresent", 0, 0xFF, 0, 0xFF,
                    {"EcAccessProtocol.Read(38h) -> 0h", "EcAccessProtocol.Read(39h) -> 0h"}, Warning::None},
        BatteryCase{"FailedButNotPresent", kFailed, 0xFF, kFailed | 0x77, 0xFF,
                    {"EcAccessProtocol.Read(38h) -> 8h", "EcAccessProtocol.Read(39h) -> 7Fh"}, Warning::None},
        // The authentication register of a present battery is read even
        // when it did not fail, and then plays no part.
        BatteryCase{"BothPresentAndFine", kPresent | 0x77, kUnsupportedKind, kPresent, 0xEF,
                    {"EcAccessProtocol.Read(38h) -> F7h", "EcAccessProtocol.Read(D1h) -> 10h",
                     "EcAccessProtocol.Read(39h) -> 80h", "EcAccessProtocol.Read(D2h) -> EFh"},
                    Warning::None},
        BatteryCase{"FirstUnauthorised", kPresent | kFailed, 0xEF, 0, 0,
                    {"EcAccessProtocol.Read(38h) -> 88h", "EcAccessProtocol.Read(D1h) -> EFh",
                     "EcAccessProtocol.Read(39h) -> 0h"},
                    Warning::Unauthorised},
        BatteryCase{"SecondUnsupported", 0, 0, kPresent | kFailed, kUnsupportedKind,
                    {"EcAccessProtocol.Read(38h) -> 0h", "EcAccessProtocol.Read(39h) -> 88h",
                     "EcAccessProtocol.Read(D2h) -> 10h"},
                    Warning::Unsupported},
        BatteryCase{"UnsupportedAndUnauthorised", kPresent | kFailed, 0xFF, kPresent | kFailed, 0x00,
                    {"EcAccessProtocol.Read(38h) -> 88h", "EcAccessProtocol.Read(D1h) -> FFh",
                     "EcAccessProtocol.Read(39h) -> 88h", "EcAccessProtocol.Read(D2h) -> 0h"},
                    Warning::Unauthorised},
        BatteryCase{"BothUnsupported", 0xFF, 0xFF, 0xFF, 0xFF,
                    {"EcAccessProtocol.Read(38h) -> FFh", "EcAccessProtocol.Read(D1h) -> FFh",
                     "EcAccessProtocol.Read(39h) -> FFh", "EcAccessProtocol.Read(D2h) -> FFh"},
                    Warning::Unsupported},
        BatteryCase{"BothUnauthorised", kPresent | kFailed, 0, kPresent | kFailed, 0,
                    {"EcAccessProtocol.Read(38h) -> 88h", "EcAccessProtocol.Read(D1h) -> 0h",
                     "EcAccessProtocol.Read(39h) -> 88h", "EcAccessProtocol.Read(D2h) -> 0h"},
                    Warning::Unauthorised}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(BatteryWarningTest, UnauthorisedScreenAsDrawn) {
  BootToReadyToBoot(Batteries(kPresent | kFailed, 0, 0, 0));
  std::vector<std::string> Expected = {
      "This system does not support batteries that are not genuine Zorvik-made or",
      "authorized. The system will continue to boot, but may not charge unauthorized",
      "batteries.",
      "",
      "ATTENTION: Zorvik has no responsibility for the performance or safety of",
      "unauthorized batteries, and provides no warranties for failures or damage",
      "arising out of their use.",
      "",
      "Press the ESC key to continue.",
  };
  // The resize fills up with empty strings, so the rows below the text are checked to be blank
  // too. Blanks at the end of a line of the text do not show up in ScreenLines().
  Expected.resize(sim::Console::kRows);
  EXPECT_EQ(Console().ScreenLines(), Expected);
  // Drawn in white on black; the rest of the screen was cleared in the
  // attribute that stood before.
  EXPECT_EQ(Console().Attribute(0, 0), 0x0F);
  // The arguments are column and row. The last line has 30 characters in columns 0 to 29, so this
  // is its final full stop.
  EXPECT_EQ(Console().Attribute(29, 8), 0x0F);
  // The first line fills columns 0 to 74, its trailing blank included, which makes column 75 the
  // first cell not drawn. Row 3 is the empty line made by the second line feed of "\n\r\n".
  EXPECT_EQ(Console().Attribute(75, 0), 0x07);
  EXPECT_EQ(Console().Attribute(0, 3), 0x07);
  // No line end follows the last line, so the cursor rests just behind its 30 characters.
  EXPECT_EQ(Console().CursorColumn(), 30);
  EXPECT_EQ(Console().CursorRow(), 8);
}

TEST_F(BatteryWarningTest, UnsupportedScreenAsDrawn) {
  // The first battery is absent here, so the warning comes from the second one alone.
  BootToReadyToBoot(Batteries(0, 0, kPresent | kFailed, kUnsupportedKind));
  std::vector<std::string> Expected = {
      "The battery installed is not supported by this system and will not charge.",
      "Please replace the battery with the correct Zorvik battery for this system.",
      "Press the ESC key to continue.",
  };
  Expected.resize(sim::Console::kRows);
  EXPECT_EQ(Console().ScreenLines(), Expected);
  // The text has two line ends, which leaves the cursor on the third row.
  EXPECT_EQ(Console().CursorRow(), 2);
}

// At TPL_CALLBACK WaitForEvent refuses at once; the loop goes on reading
// keys, consuming every other key until Esc. Each key arrives after the
// buffer was found empty once.
TEST_F(BatteryWarningTest, OtherKeysAreConsumedUntilEsc) {
  BootToReadyToBoot(Batteries(kPresent | kFailed, 0, 0, 0, {"a", "Enter", "Space", "Esc", "b"}));
  const std::string Wait = "BS.WaitForEvent(1h, ConIn.WaitForKey) -> EFI_UNSUPPORTED";
  const std::string Empty = "ConIn.ReadKeyStroke() -> EFI_NOT_READY";
  std::vector<std::string> Expected = kShowCalls;
  Expected.push_back("ConOut.OutputString(17Dh characters) -> EFI_SUCCESS");
  // Four calls per key up to and including Esc: a refused wait, an empty read, another refused
  // wait and the read that delivers the key. With the four drawing calls that makes 20 entries.
  for (const char* Key : {"'a'", "Enter", "Space", "Esc"}) {
    Expected.insert(Expected.end(), {Wait, Empty, Wait, std::string("ConIn.ReadKeyStroke() -> EFI_SUCCESS ") + Key});
  }
  EXPECT_THAT(ConsoleCalls(), ElementsAreArray(Expected));
  EXPECT_EQ(Console().KeysNotYetTyped(), 1u);  // "b" is left for the boot option
  // The text stays; the keys drew nothing.
  EXPECT_EQ(Console().ScreenLines()[8], "Press the ESC key to continue.");
  // A single output string means that a wrong key does not make the handler draw the warning
  // again.
  EXPECT_THAT(Console().Output(), ElementsAre(kUnauthorised));
  // The handler went on to the VGA I/O scan.
  EXPECT_THAT(Calls({"BS.LocateHandleBuffer"}), ElementsAre(::testing::HasSubstr("EFI_PCI_IO_PROTOCOL")));
}

// Without Esc the boot stays on the warning: the simulator ends it once the
// board's keys are used up and the loop has gone on polling.
TEST_F(BatteryWarningTest, WithoutEscTheBootStaysOnTheWarning) {
  BootToReadyToBoot(Batteries(kPresent | kFailed, kUnsupportedKind, 0, 0, {"x"}));
  EXPECT_TRUE(Console().HeldWaitingForKey());
  // This local name hides the fixture's Calls(), which is why the filters below go through this->.
  const std::vector<std::string> Calls = ConsoleCalls();
  ASSERT_GE(Calls.size(), 3u);
  EXPECT_EQ(Calls.back(), "ConIn.ReadKeyStroke() -> EFI_NOT_READY");
  EXPECT_THAT(this->Calls({"ConIn.ReadKeyStroke() -> EFI_SUCCESS"}),
              ElementsAre("ConIn.ReadKeyStroke() -> EFI_SUCCESS 'x'"));
  // The VGA I/O scan comes after the battery check, so its missing handle search shows that the
  // handler did not get past the wait.
  EXPECT_THAT(this->Calls({"BS.LocateHandleBuffer"}), IsEmpty());
  EXPECT_EQ(Console().ScreenLines()[0], "The battery installed is not supported by this system and will not charge.");
}

TEST_F(BatteryWarningTest, FailingConsoleOutputStillWaitsForEsc) {
  ASSERT_TRUE(Boot(Batteries(kPresent | kFailed, 0, 0, 0)).EntryReturned);
  for (const char* Member : {"ConOut.ClearScreen", "ConOut.SetAttribute", "ConOut.SetCursorPosition",
                             "ConOut.OutputString"}) {
    // The 1 counts calls of that member from the start of the boot, so it hits the warning's own
    // call only as long as the driver's entry makes none.
    N().GetFaults().FailAt(Member, 1, EFI_DEVICE_ERROR.Value);
  }
  N().GetTrace().Clear();
  N().SignalReadyToBoot();
  // No failure cuts the sequence short: the text is still sent after three failed calls, and the
  // wait begins although nothing could be drawn.
  EXPECT_THAT(ConsoleCalls(),
              ElementsAre("ConOut.ClearScreen() -> EFI_DEVICE_ERROR", "ConOut.SetAttribute(Fh) -> EFI_DEVICE_ERROR",
                          "ConOut.SetCursorPosition(0h, 0h) -> EFI_DEVICE_ERROR",
                          "ConOut.OutputString(17Dh characters) -> EFI_DEVICE_ERROR",
                          "BS.WaitForEvent(1h, ConIn.WaitForKey) -> EFI_UNSUPPORTED",
                          "ConIn.ReadKeyStroke() -> EFI_NOT_READY",
                          "BS.WaitForEvent(1h, ConIn.WaitForKey) -> EFI_UNSUPPORTED",
                          "ConIn.ReadKeyStroke() -> EFI_SUCCESS Esc"));
  EXPECT_FALSE(Console().HeldWaitingForKey());
}

TEST_F(BatteryWarningTest, FailingKeyReadIsReadAgain) {
  ASSERT_TRUE(Boot(Batteries(kPresent | kFailed, 0, 0, 0)).EntryReturned);
  // The first read finds the buffer empty, the second would deliver Esc but fails, and the third
  // delivers it: an injected failure does not use up the key.
  N().GetFaults().FailAt("ConIn.ReadKeyStroke", 2, EFI_DEVICE_ERROR.Value);
  N().GetTrace().Clear();
  N().SignalReadyToBoot();
  EXPECT_THAT(Calls({"ConIn."}), ElementsAre("ConIn.ReadKeyStroke() -> EFI_NOT_READY",
                                             "ConIn.ReadKeyStroke() -> EFI_DEVICE_ERROR",
                                             "ConIn.ReadKeyStroke() -> EFI_SUCCESS Esc"));
}

// Through a keyboard whose every read fails no Esc can come: the boot stays
// on the warning, read after read, as it would on the machine.
TEST_F(BatteryWarningTest, KeyboardThatAlwaysFailsHoldsTheBootOnTheWarning) {
  ASSERT_TRUE(Boot(Batteries(kPresent | kFailed, 0, 0, 0)).EntryReturned);
  N().GetFaults().FailFrom("ConIn.ReadKeyStroke", 1, EFI_DEVICE_ERROR.Value);
  N().SignalReadyToBoot();
  // This check is needed beside the next one, since Each also accepts an empty list and would pass
  // if no key had been read at all.
  EXPECT_TRUE(Console().HeldWaitingForKey());
  EXPECT_THAT(Calls({"ConIn."}), ::testing::Each("ConIn.ReadKeyStroke() -> EFI_DEVICE_ERROR"));
  // The Esc of the default key list is still waiting, as the failed reads did not take it.
  EXPECT_EQ(Console().KeysNotYetTyped(), 1u);
}

}  // namespace
