/*
 * Serves the firmware's text screen and keyboard as UEFI calls. The constructor puts the free
 * functions into the two protocol tables and Attach hangs these on the system table, which must
 * happen before the driver can reach them. OutputString, SetAttribute, ClearScreen,
 * SetCursorPosition and ReadKeyStroke find their console through CurrentNotebook and go through
 * Serve, which traces the call and either returns an injected status or runs a body that checks
 * the arguments and changes the Console. Keys move from the list still to be typed into the buffer
 * and from there to the reader.
 */
#include "sim/console.h"

#include "sim/notebook.h"
#include "sim/uefi_text.h"

namespace sim {
namespace {

struct NamedKey {
  const char* Name;
  ConsoleKey Key;
};

// Read in both directions, by KeyFromName and KeyName, so names and keys must both stay unique. A
// key has either a scan code or a character, the other being 0.
const NamedKey kNamedKeys[] = {
    {"Esc", {SCAN_ESC, 0}},      {"Enter", {SCAN_NULL, u'\r'}}, {"Space", {SCAN_NULL, u' '}},
    {"Tab", {SCAN_NULL, u'\t'}}, {"Backspace", {SCAN_NULL, 8}}, {"Up", {SCAN_UP, 0}},
    {"Down", {SCAN_DOWN, 0}},    {"Left", {SCAN_LEFT, 0}},      {"Right", {SCAN_RIGHT, 0}},
};

bool SameKey(const ConsoleKey& A, const ConsoleKey& B) {
  return A.ScanCode == B.ScanCode && A.UnicodeChar == B.UnicodeChar;
}

// Records "Name(Args) -> status", or returns an injected status instead of
// running Body.
template <typename BodyFn, typename DetailFn>
EFI_STATUS Serve(std::string_view Name, const std::string& Args, BodyFn Body, DetailFn Detail) {
  // The protocol calls carry no context besides This, so the notebook is looked up afresh on each
  // call.
  Notebook& N = CurrentNotebook();
  const size_t Entry = N.GetTrace().BeginCall(Name, Args);
  EFI_STATUS Status;
  // A hit skips Body altogether, and with it the This and argument checks made there.
  if (auto Injected = N.GetFaults().Hit(Name)) {
    Status = EFI_STATUS{*Injected};
  } else {
    Status = Body(N.GetConsole());
  }
  // Detail runs after Body, so it can read what Body left in variables both capture by reference.
  N.GetTrace().CompleteWith(Entry, [&] { return StatusWithDetail(Status, Status == EFI_SUCCESS, Detail); });
  return Status;
}

template <typename BodyFn>
EFI_STATUS Serve(const std::string& Name, const std::string& Args, BodyFn Body) {
  return Serve(Name, Args, Body, [] { return std::string(); });
}

// Reports without giving a status, so the calling body carries on with the real console whatever
// This was.
void CheckThis(const char* Member, const void* This, const void* Expected) {
  if (This != Expected) {
    CurrentNotebook().GetViolations().Report(std::string(Member) + " called with a wrong This pointer");
  }
}

EFI_STATUS Refuse(const std::string& Why) {
  CurrentNotebook().GetViolations().Report(Why);
  return EFI_UNSUPPORTED;
}

// ConOut.

EFI_STATUS EFIAPI OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, const CHAR16* String) {
  // Measured here because the trace entry needs the length before the body runs. It counts UTF-16
  // units without the terminator: "Hi\r\n" is 4.
  const size_t Length = String == nullptr ? 0 : std::char_traits<char16_t>::length(String);
  return Serve("ConOut.OutputString", String == nullptr ? "NULL" : Hex(Length) + " characters", [&](Console& C) {
    CheckThis("ConOut.OutputString", This, C.ConOut());
    if (String == nullptr) return Refuse("ConOut.OutputString with a NULL string");
    C.Draw(String);
    return EFI_SUCCESS;
  });
}

EFI_STATUS EFIAPI SetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN Attribute) {
  return Serve("ConOut.SetAttribute", Hex(Attribute), [&](Console& C) {
    CheckThis("ConOut.SetAttribute", This, C.ConOut());
    // Foreground in bits 0-3, background in bits 4-6; the rest is undefined.
    if (Attribute > 0x7F) return Refuse("ConOut.SetAttribute(" + Hex(Attribute) + "): undefined attribute bits");
    // The cast loses nothing, since values above 7Fh were refused.
    C.SetAttribute(static_cast<uint8_t>(Attribute));
    return EFI_SUCCESS;
  });
}

EFI_STATUS EFIAPI ClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This) {
  return Serve("ConOut.ClearScreen", "", [&](Console& C) {
    CheckThis("ConOut.ClearScreen", This, C.ConOut());
    C.Clear();
    return EFI_SUCCESS;
  });
}

EFI_STATUS EFIAPI SetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN Column, UINTN Row) {
  return Serve("ConOut.SetCursorPosition", Hex(Column) + ", " + Hex(Row), [&](Console& C) {
    CheckThis("ConOut.SetCursorPosition", This, C.ConOut());
    // Compared as UINTN, before the casts to int could cut a huge value down to a valid one. Draw
    // indexes the cells by the cursor unchecked, so columns must stay in 0-79 and rows in 0-24.
    if (Column >= Console::kColumns || Row >= Console::kRows) {
      return Refuse("ConOut.SetCursorPosition(" + Hex(Column) + ", " + Hex(Row) + "): off the screen");
    }
    C.SetCursor(static_cast<int>(Column), static_cast<int>(Row));
    return EFI_SUCCESS;
  });
}

// ConIn.

EFI_STATUS EFIAPI ReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This, EFI_INPUT_KEY* Key) {
  EFI_INPUT_KEY Read{};
  // Counted outside Serve, so that a read answered by an injected status counts too; TakeKey sets
  // the count back to 0 when a read gets that far.
  CurrentNotebook().GetConsole().CountRead();
  const EFI_STATUS Status = Serve(
      "ConIn.ReadKeyStroke", "",
      [&](Console& C) {
        CheckThis("ConIn.ReadKeyStroke", This, C.ConIn());
        if (Key == nullptr) return Refuse("ConIn.ReadKeyStroke with a NULL key");
        const EFI_STATUS Taken = C.TakeKey(&Read);
        // The caller's key is written only on success; on EFI_NOT_READY it keeps its old contents.
        if (Taken == EFI_SUCCESS) *Key = Read;
        return Taken;
      },
      [&] { return KeyName({Read.ScanCode, Read.UnicodeChar}); });
  Console& C = CurrentNotebook().GetConsole();
  // Comes after Serve because HoldBoot does not return and the trace entry must be completed
  // first. With no key to type, reads 1 and 2 return EFI_NOT_READY and read 3 ends the boot here.
  if (C.ReaderGaveUpHope()) C.HoldBoot();
  return Status;
}

// Signals WaitForKey while a key waits in the buffer.
VOID EFIAPI WaitForKeyNotify(EFI_EVENT Event, VOID* /*Context*/) {
  Notebook& N = CurrentNotebook();
  // Only looks at the buffer; the key stays there for the ReadKeyStroke that follows.
  if (N.GetConsole().KeyWaiting()) IgnoreStatus(N.GetEvents().Signal(Event));
}

// One instance per slot, because a handler cannot tell which member it was called through. The
// constructor's indices 0 to 4 must follow the order of kNames.
template <int Index>
EFI_STATUS EFIAPI UnexpectedConOutMember() {
  static const char* const kNames[] = {"Reset", "TestString", "QueryMode", "SetMode", "EnableCursor"};
  return Refuse(std::string("unexpected call of ConOut.") + kNames[Index]);
}

EFI_STATUS EFIAPI UnexpectedConInReset() { return Refuse("unexpected call of ConIn.Reset"); }

template <typename Member, typename Fn>
Member As(Fn F) {
  return reinterpret_cast<Member>(reinterpret_cast<void*>(F));
}

}  // namespace

std::optional<ConsoleKey> KeyFromName(const std::string& Name) {
  for (const NamedKey& Named : kNamedKeys) {
    if (Name == Named.Name) return Named.Key;
  }
  // Accepts 21h to 7Eh. A blank is left out and has to be written "Space"; an empty name also ends
  // in nullopt.
  if (Name.size() == 1 && Name[0] > 0x20 && Name[0] < 0x7F) {
    return ConsoleKey{SCAN_NULL, static_cast<char16_t>(Name[0])};
  }
  return std::nullopt;
}

std::string KeyName(const ConsoleKey& Key) {
  for (const NamedKey& Named : kNamedKeys) {
    if (SameKey(Key, Named.Key)) return Named.Name;
  }
  // The quotes are for reading only: the key a gives 'a' in quotes, which KeyFromName does not
  // take back.
  if (Key.ScanCode == SCAN_NULL && Key.UnicodeChar > 0x20 && Key.UnicodeChar < 0x7F) {
    return std::string("'") + static_cast<char>(Key.UnicodeChar) + "'";
  }
  return "scan " + Hex(Key.ScanCode) + " char " + Hex(Key.UnicodeChar);
}

Console::Console() {
  mode_.MaxMode = 1;
  mode_.Attribute = EFI_LIGHTGRAY;
  mode_.CursorVisible = 1;
  // Written straight into the cells, so the banner is on the screen but not in Output().
  for (size_t i = 0; kBanner[i] != 0; ++i) cells_[0][i].Character = static_cast<char16_t>(kBanner[i]);
  mode_.CursorRow = 1;

  con_out_.Reset = As<decltype(con_out_.Reset)>(&UnexpectedConOutMember<0>);
  con_out_.OutputString = OutputString;
  con_out_.TestString = As<decltype(con_out_.TestString)>(&UnexpectedConOutMember<1>);
  con_out_.QueryMode = As<decltype(con_out_.QueryMode)>(&UnexpectedConOutMember<2>);
  con_out_.SetMode = As<decltype(con_out_.SetMode)>(&UnexpectedConOutMember<3>);
  // Qualified because the plain name would find Console's own SetAttribute here.
  con_out_.SetAttribute = sim::SetAttribute;
  con_out_.ClearScreen = ClearScreen;
  con_out_.SetCursorPosition = SetCursorPosition;
  con_out_.EnableCursor = As<decltype(con_out_.EnableCursor)>(&UnexpectedConOutMember<4>);
  // The driver sees cursor and attribute changes through this pointer at once, as the mode is this
  // object's own member.
  con_out_.Mode = &mode_;
  con_in_.Reset = As<decltype(con_in_.Reset)>(&UnexpectedConInReset);
  con_in_.ReadKeyStroke = ReadKeyStroke;
}

void Console::Attach(EFI_SYSTEM_TABLE& Table, Events& E, const std::vector<ConsoleKey>& Keys) {
  // Nothing is put in the buffer yet, so even the first key needs a TypeNextKey before it can be
  // read.
  to_type_.assign(Keys.begin(), Keys.end());
  IgnoreStatus(E.CreateFirmwareEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, WaitForKeyNotify, nullptr, &con_in_.WaitForKey));
  Table.ConIn = &con_in_;
  Table.ConOut = &con_out_;
}

std::vector<std::string> Console::ScreenLines() const {
  std::vector<std::string> Lines;
  for (const auto& Row : cells_) {
    std::u16string Text;
    for (const Cell& C : Row) Text += C.Character;
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is erased
    // and an empty line is kept in its place.
    Text.erase(Text.find_last_not_of(u' ') + 1);
    Lines.push_back(Utf16ToUtf8(Text.c_str()));
  }
  return Lines;
}

bool Console::TypeNextKey() {
  if (to_type_.empty()) return false;
  buffer_.push_back(to_type_.front());
  to_type_.pop_front();
  return true;
}

void Console::HoldBoot() {
  // Set before EndBoot, which does not come back.
  held_ = true;
  Notebook& N = CurrentNotebook();
  N.GetTrace().Record("Platform.BootHeldWaitingForKey");
  N.EndBoot();
}

void Console::LineFeed() {
  if (mode_.CursorRow + 1 < kRows) {
    ++mode_.CursorRow;
    return;
  }
  // Copies from the top down, so each row is read before it is overwritten; row 0 is lost. The
  // cursor stays on row 24, and its column is left alone throughout.
  for (int Row = 0; Row + 1 < kRows; ++Row) {
    for (int Column = 0; Column < kColumns; ++Column) cells_[Row][Column] = cells_[Row + 1][Column];
  }
  for (Cell& C : cells_[kRows - 1]) C = {u' ', CurrentAttribute()};
}

void Console::Draw(const CHAR16* Text) {
  output_.emplace_back(Text);
  for (; *Text != 0; ++Text) {
    switch (*Text) {
      case u'\n':
        LineFeed();
        break;
      case u'\r':
        mode_.CursorColumn = 0;
        break;
      case u'\b':
        // Stops at column 0 instead of climbing to the row above, and erases nothing.
        if (mode_.CursorColumn > 0) --mode_.CursorColumn;
        break;
      default:
        cells_[mode_.CursorRow][mode_.CursorColumn] = {*Text, CurrentAttribute()};
        // Wraps as soon as column 79 is filled, so the cursor never rests outside the cells. A
        // character drawn in the bottom right corner therefore scrolls the screen at once.
        if (++mode_.CursorColumn == kColumns) {
          mode_.CursorColumn = 0;
          LineFeed();
        }
    }
  }
}

void Console::Clear() {
  for (auto& Row : cells_) {
    for (Cell& C : Row) C = {u' ', CurrentAttribute()};
  }
  SetCursor(0, 0);
}

void Console::SetCursor(int Column, int Row) {
  mode_.CursorColumn = Column;
  mode_.CursorRow = Row;
}

EFI_STATUS Console::TakeKey(EFI_INPUT_KEY* Key) {
  // The read got past fault injection and the NULL check, which ends the run of unserved reads.
  unserved_reads_ = 0;
  if (buffer_.empty()) {
    // The next key arrives while the reader finds the buffer empty.
    if (!TypeNextKey()) ++empty_reads_;
    // Returned even when a key was just typed; with Esc on the board, the first read gives
    // EFI_NOT_READY and the second gives Esc.
    return EFI_NOT_READY;
  }
  empty_reads_ = 0;
  *Key = {buffer_.front().ScanCode, buffer_.front().UnicodeChar};
  buffer_.pop_front();
  return EFI_SUCCESS;
}

}  // namespace sim
