// The simulated console: the system table's ConOut with an 80x25 screen
// buffer (a character and an attribute per cell, and a cursor), and its
// ConIn with the keys the board says the user types.
//
// Output: LF moves the cursor down a row (scrolling at the bottom), CR to
// column 0, BS one column left; any other character is drawn at the cursor,
// which moves right and wraps to the next row after the last column.
// ClearScreen fills the screen with blanks in the current attribute. At
// power-on the firmware's banner stands on row 0 in EFI_LIGHTGRAY.
//
// Input: each key of the board reaches the keyboard buffer only after a
// ReadKeyStroke has found the buffer empty (or while WaitForEvent waits), so
// every key is preceded by one EFI_NOT_READY. Once no key is left, a reader
// that keeps polling is waiting for a key that never comes: after
// kEmptyReadsBeforeHold empty reads in a row (or at once in WaitForEvent)
// the simulator records "Platform.BootHeldWaitingForKey" and ends the boot,
// as the machine would stay on that screen forever. So it does after
// kEmptyReadsBeforeHold reads in a row that never reached the keyboard (each
// failed by fault injection): no key can come through a keyboard that fails.
//
// Trace, fault names without the arguments:
//   "ConOut.ClearScreen() -> EFI_SUCCESS"   "ConOut.SetAttribute(Fh) -> EFI_SUCCESS"
//   "ConOut.SetCursorPosition(0h, 0h) -> EFI_SUCCESS"
//   "ConOut.OutputString(17Dh characters) -> EFI_SUCCESS"
//   "ConIn.ReadKeyStroke() -> EFI_NOT_READY"   "ConIn.ReadKeyStroke() -> EFI_SUCCESS Esc"
// An injected status is returned without the call's effect (no key is taken).
// The other members (Reset, TestString, QueryMode, SetMode, EnableCursor),
// undefined attribute bits and positions off the screen are violations.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/events.h"
#include "uefi/simple_text_input.h"
#include "uefi/simple_text_output.h"
#include "uefi/system_table.h"

namespace sim {

// "Esc", "Enter", "Space", "Tab", "Backspace", "Up", "Down", "Left",
// "Right", or a single printable ASCII character.
std::optional<ConsoleKey> KeyFromName(const std::string& Name);
std::string KeyName(const ConsoleKey& Key);

class Console {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  static constexpr int kEmptyReadsBeforeHold = 3;
  static constexpr const char kBanner[] = "Zorvik simulated firmware";

  Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Puts ConIn and ConOut on the system table; WaitForKey is an event of the
  // firmware, not listed among the driver's.
  void Attach(EFI_SYSTEM_TABLE& Table, Events& E, const std::vector<ConsoleKey>& Keys);

  // The screen.
  char16_t Character(int Column, int Row) const { return cells_[Row][Column].Character; }
  uint8_t Attribute(int Column, int Row) const { return cells_[Row][Column].Attribute; }
  int CursorColumn() const { return mode_.CursorColumn; }
  int CursorRow() const { return mode_.CursorRow; }
  uint8_t CurrentAttribute() const { return static_cast<uint8_t>(mode_.Attribute); }
  // Each row as text, without its trailing blanks.
  std::vector<std::string> ScreenLines() const;
  // Every string OutputString drew, exactly as it was passed.
  const std::vector<std::u16string>& Output() const { return output_; }

  // The keyboard.
  size_t KeysNotYetTyped() const { return to_type_.size(); }
  bool HeldWaitingForKey() const { return held_; }

  // For the service thunks.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConOut() { return &con_out_; }
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* ConIn() { return &con_in_; }
  EFI_EVENT WaitForKey() const { return con_in_.WaitForKey; }
  bool KeyWaiting() const { return !buffer_.empty(); }
  // The next key reaches the buffer; false when none is left to type.
  bool TypeNextKey();
  // No key will ever come: ends the boot.
  [[noreturn]] void HoldBoot();
  void Draw(const CHAR16* Text);
  void Clear();
  void SetAttribute(uint8_t Attribute) { mode_.Attribute = Attribute; }
  void SetCursor(int Column, int Row);
  // EFI_NOT_READY when the buffer is empty; counts reads that found nothing
  // with nothing left to type.
  EFI_STATUS TakeKey(EFI_INPUT_KEY* Key);
  // Before each ReadKeyStroke; TakeKey ends the run of reads that did not
  // reach the keyboard.
  void CountRead() { ++unserved_reads_; }
  bool ReaderGaveUpHope() const {
    return (to_type_.empty() && empty_reads_ >= kEmptyReadsBeforeHold) || unserved_reads_ >= kEmptyReadsBeforeHold;
  }

 private:
  struct Cell {
    char16_t Character = u' ';
    uint8_t Attribute = EFI_LIGHTGRAY;
  };
  void LineFeed();

  Cell cells_[kRows][kColumns];
  SIMPLE_TEXT_OUTPUT_MODE mode_{};
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL con_out_{};
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL con_in_{};
  std::vector<std::u16string> output_;
  // Lists, which unlike deques allocate nothing while empty, as they are on
  // nearly every board.
  std::list<ConsoleKey> to_type_;
  std::list<ConsoleKey> buffer_;
  int empty_reads_ = 0;
  int unserved_reads_ = 0;
  bool held_ = false;
};

}  // namespace sim
