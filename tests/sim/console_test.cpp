// The simulated console and the waiting boot services: WaitForEvent blocks
// only at TPL_APPLICATION, WaitForKey is signalled by a waiting key, and
// the screen buffer follows the cursor rules of a text console.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/notebook.h"

namespace {

using ::testing::ElementsAre;

// Drives the simulated console through the UEFI tables of a notebook whose keys are scripted in
// advance. A scripted key becomes readable only once a successful WaitForEvent has typed it, so
// the wait must come before ReadKeyStroke. The tests then look behind the tables, at the trace,
// the violations and the screen buffer.
VOID EFIAPI IgnoreNotify(EFI_EVENT, VOID*) {}

class ConsoleTest : public ::testing::Test {
 protected:
  explicit ConsoleTest(std::vector<sim::ConsoleKey> Keys = {{0, u'k'}}) : notebook_(BoardWithKeys(Keys)) {}
  // Static because the constructor calls it before notebook_ exists.
  static sim::Board BoardWithKeys(std::vector<sim::ConsoleKey> Keys) {
    sim::Board B;
    B.Keys = Keys;
    return B;
  }
  EFI_BOOT_SERVICES* BS() { return notebook_.SystemTable()->BootServices; }
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* ConIn() { return notebook_.SystemTable()->ConIn; }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConOut() { return notebook_.SystemTable()->ConOut; }
  sim::Notebook notebook_;
};

TEST_F(ConsoleTest, WaitForEventBlocksOnlyAtApplicationLevel) {
  // A value no successful wait on one event could give, so a refused call that writes the index
  // shows up.
  UINTN Index = 7;
  const EFI_TPL Old = BS()->RaiseTPL(TPL_CALLBACK);
  EXPECT_EQ(BS()->WaitForEvent(1, &ConIn()->WaitForKey, &Index), EFI_UNSUPPORTED);
  EXPECT_EQ(Index, 7u);
  BS()->RestoreTPL(Old);
  // The refused wait must not use up the scripted key, or the later wait would have nothing to
  // deliver.
  EXPECT_EQ(notebook_.GetConsole().KeysNotYetTyped(), 1u);

  // The key is still untyped here: checking the event does not type it, waiting does.
  EXPECT_EQ(BS()->CheckEvent(ConIn()->WaitForKey), EFI_NOT_READY);
  EXPECT_EQ(BS()->WaitForEvent(1, &ConIn()->WaitForKey, &Index), EFI_SUCCESS);
  EXPECT_EQ(Index, 0u);
  EFI_INPUT_KEY Key{};
  EXPECT_EQ(ConIn()->ReadKeyStroke(ConIn(), &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.UnicodeChar, u'k');
  EXPECT_EQ(ConIn()->ReadKeyStroke(ConIn(), &Key), EFI_NOT_READY);
  EXPECT_THAT(notebook_.GetTrace().Filter({"BS.WaitForEvent", "BS.CheckEvent", "ConIn."}),
              ElementsAre("BS.WaitForEvent(1h, ConIn.WaitForKey) -> EFI_UNSUPPORTED",
                          "BS.CheckEvent(ConIn.WaitForKey) -> EFI_NOT_READY",
                          "BS.WaitForEvent(1h, ConIn.WaitForKey) -> EFI_SUCCESS index 0h",
                          "ConIn.ReadKeyStroke() -> EFI_SUCCESS 'k'", "ConIn.ReadKeyStroke() -> EFI_NOT_READY"));
  // Waiting at a raised TPL is refused with a status but not recorded as a violation.
  EXPECT_TRUE(notebook_.GetViolations().Empty());
}

TEST_F(ConsoleTest, SignalEventsCannotBeWaitedFor) {
  EFI_EVENT Signal = nullptr;
  const EFI_STATUS Created =
      notebook_.GetEvents().Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, IgnoreNotify, nullptr, nullptr, true, &Signal);
  // Stops here on failure, as Signal would still be null in the calls below.
  ASSERT_EQ(Created, EFI_SUCCESS);
  UINTN Index = 0;
  EXPECT_EQ(BS()->CheckEvent(Signal), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS()->WaitForEvent(1, &Signal, &Index), EFI_INVALID_PARAMETER);
  // A count of zero is invalid whatever the event is.
  EXPECT_EQ(BS()->WaitForEvent(0, &Signal, &Index), EFI_INVALID_PARAMETER);
}

TEST_F(ConsoleTest, TextWrapsAtTheLastColumnAndScrollsAtTheBottom) {
  // Homes the cursor, so that the 85 characters wrap at a known column.
  ASSERT_EQ(ConOut()->ClearScreen(ConOut()), EFI_SUCCESS);
  std::u16string Text(85, u'w');
  // LF only moves down, so CR is needed to start at column 0. Row 1 adds "row B" and row 24 adds
  // "row Y", which ends on the bottom line with the cursor at column 5.
  for (int Row = 1; Row < sim::Console::kRows; ++Row) Text += u"\n\rrow " + std::u16string(1, u'A' + Row);
  ASSERT_EQ(ConOut()->OutputString(ConOut(), Text.c_str()), EFI_SUCCESS);
  const std::vector<std::string> Lines = notebook_.GetConsole().ScreenLines();
  // 85 characters fill row 0 and 5 of row 1; 24 more rows scroll row 0 off.
  EXPECT_EQ(Lines[0], "wwwww");
  EXPECT_EQ(Lines[1], "row B");
  EXPECT_EQ(Lines[24], "row Y");
  EXPECT_EQ(notebook_.GetConsole().CursorRow(), 24);
  EXPECT_EQ(notebook_.GetConsole().CursorColumn(), 5);
}

// Attribute bit 7 is undefined, and column 80 and row 25 are each one past the last. Each call is
// both refused and recorded, hence three violations.
TEST_F(ConsoleTest, UndefinedAttributesAndPositionsOffTheScreenAreViolations) {
  EXPECT_EQ(ConOut()->SetAttribute(ConOut(), 0x80), EFI_UNSUPPORTED);
  EXPECT_EQ(ConOut()->SetCursorPosition(ConOut(), 80, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(ConOut()->SetCursorPosition(ConOut(), 0, 25), EFI_UNSUPPORTED);
  EXPECT_EQ(notebook_.GetViolations().List().size(), 3u);
}

}  // namespace
