// The text console and WaitForEvent, traced. While tracing is on, the system
// table's ConOut and ConIn point at the stand-in's interfaces, whose members
// pass each call on to the interfaces in place before (with their own This,
// which the firmware's members find their state by), and the boot services
// table holds the stand-in's WaitForEvent; off, the firmware's pointers go
// back. The UEFI shell sets the system table's console for each program it
// runs, so the calls go to whatever is there when tracing turns on.
#include "e2e/stand_in/stand_in.h"
#include "uefi/simple_text_input.h"
#include "uefi/simple_text_output.h"

namespace {

using WaitForEventFunction = decltype(EFI_BOOT_SERVICES::WaitForEvent);

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* gFirmwareConOut;
EFI_SIMPLE_TEXT_INPUT_PROTOCOL* gFirmwareConIn;
WaitForEventFunction gFirmwareWaitForEvent;
// The address of this table is what a correct caller passes as This; ConOutCall compares against
// it.
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL gTracedConOut;
EFI_SIMPLE_TEXT_INPUT_PROTOCOL gTracedConIn;
bool gTracing;

// Starts an entry and leaves its parenthesis open: the member adds its arguments and Recorded
// closes it. SetMode with mode 2 builds "ConOut.SetMode(This, 2h", then ") -> " and the status.
TextLine ConOutCall(const char* Member, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This) {
  TextLine Entry;
  Entry.Text("ConOut.").Text(Member).Text("(").Text(This == &gTracedConOut ? "This" : "wrong This");
  return Entry;
}

// The firmware call is an argument here, so it has returned before the entry is recorded. Its
// status goes back to the caller unchanged.
EFI_STATUS Recorded(TextLine& Entry, EFI_STATUS Status) {
  RecordCall(Entry.Text(") -> ").Status(Status));
  return Status;
}

EFI_STATUS EFIAPI ResetConOut(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, BOOLEAN ExtendedVerification) {
  TextLine Entry = ConOutCall("Reset", This);
  Entry.Text(", ").Hex(ExtendedVerification);
  return Recorded(Entry, gFirmwareConOut->Reset(gFirmwareConOut, ExtendedVerification));
}

EFI_STATUS EFIAPI TestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, const CHAR16* String) {
  TextLine Entry = ConOutCall("TestString", This);
  Entry.Text(", ").QuotedUcs2(String);
  return Recorded(Entry, gFirmwareConOut->TestString(gFirmwareConOut, String));
}

// Columns and Rows are filled in by the firmware and do not appear in the trace.
EFI_STATUS EFIAPI QueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN ModeNumber, UINTN* Columns, UINTN* Rows) {
  TextLine Entry = ConOutCall("QueryMode", This);
  Entry.Text(", ").Hex(ModeNumber);
  return Recorded(Entry, gFirmwareConOut->QueryMode(gFirmwareConOut, ModeNumber, Columns, Rows));
}

EFI_STATUS EFIAPI SetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN ModeNumber) {
  TextLine Entry = ConOutCall("SetMode", This);
  Entry.Text(", ").Hex(ModeNumber);
  return Recorded(Entry, gFirmwareConOut->SetMode(gFirmwareConOut, ModeNumber));
}

EFI_STATUS EFIAPI EnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, BOOLEAN Visible) {
  TextLine Entry = ConOutCall("EnableCursor", This);
  Entry.Text(", ").Hex(Visible);
  return Recorded(Entry, gFirmwareConOut->EnableCursor(gFirmwareConOut, Visible));
}

EFI_STATUS EFIAPI ClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This) {
  TextLine Entry = ConOutCall("ClearScreen", This);
  return Recorded(Entry, gFirmwareConOut->ClearScreen(gFirmwareConOut));
}

EFI_STATUS EFIAPI SetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN Attribute) {
  TextLine Entry = ConOutCall("SetAttribute", This);
  Entry.Text(", ").Hex(Attribute);
  return Recorded(Entry, gFirmwareConOut->SetAttribute(gFirmwareConOut, Attribute));
}

EFI_STATUS EFIAPI SetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN Column, UINTN Row) {
  TextLine Entry = ConOutCall("SetCursorPosition", This);
  Entry.Text(", ").Hex(Column).Text(", ").Hex(Row);
  return Recorded(Entry, gFirmwareConOut->SetCursorPosition(gFirmwareConOut, Column, Row));
}

EFI_STATUS EFIAPI OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, const CHAR16* String) {
  TextLine Entry = ConOutCall("OutputString", This);
  Entry.Text(", ").QuotedUcs2(String);
  return Recorded(Entry, gFirmwareConOut->OutputString(gFirmwareConOut, String));
}

TextLine ConInCall(const char* Member, EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This) {
  TextLine Entry;
  Entry.Text("ConIn.").Text(Member).Text("(").Text(This == &gTracedConIn ? "This" : "wrong This");
  return Entry;
}

EFI_STATUS EFIAPI ResetConIn(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This, BOOLEAN ExtendedVerification) {
  TextLine Entry = ConInCall("Reset", This);
  Entry.Text(", ").Hex(ExtendedVerification);
  return Recorded(Entry, gFirmwareConIn->Reset(gFirmwareConIn, ExtendedVerification));
}

// The firmware goes first because it fills in Key. The key is read only on success; with any other
// status the entry ends at the status.
EFI_STATUS EFIAPI ReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This, EFI_INPUT_KEY* Key) {
  const EFI_STATUS Status = gFirmwareConIn->ReadKeyStroke(gFirmwareConIn, Key);
  TextLine Entry = ConInCall("ReadKeyStroke", This);
  Entry.Text(") -> ").Status(Status);
  if (Status == EFI_SUCCESS) Entry.Text(" scan ").Hex(Key->ScanCode).Text(" char ").Hex(Key->UnicodeChar);
  RecordCall(Entry);
  return Status;
}

// A wait is recorded with the call that follows it, the read it waited for.
EFI_STATUS EFIAPI WaitForEvent(UINTN NumberOfEvents, EFI_EVENT* Events, UINTN* Index) {
  const EFI_STATUS Status = gFirmwareWaitForEvent(NumberOfEvents, Events, Index);
  TextLine Entry;
  Entry.Text("BS.WaitForEvent(").Hex(NumberOfEvents);
  // A null Events is not dereferenced; the entry then shows only the count and the status.
  for (UINTN Event = 0; Events != nullptr && Event < NumberOfEvents; ++Event) {
    // gTracedConIn carries the firmware's own WaitForKey event, so a wait on the traced console's
    // event matches here.
    Entry.Text(", ").Text(Events[Event] == gFirmwareConIn->WaitForKey ? "ConIn.WaitForKey" : "another event");
  }
  // True makes RecordCall append the next call to this entry. A loop that waits and then reads
  // thus yields one "wait; read" entry per round, and equal rounds fold into one with a count.
  RecordCall(Entry.Text(") -> ").Status(Status), true);
  return Status;
}

}  // namespace

// Acts only on a change of state, and always switches the console and WaitForEvent together.
// gStandIn's table pointers must be set before the first call.
VOID TraceConsole(BOOLEAN On) {
  EFI_SYSTEM_TABLE* SystemTable = gStandIn.SystemTable;
  EFI_BOOT_SERVICES* BootServices = gStandIn.BootServices;
  // A system table without a console has nothing to trace there.
  if ((On != FALSE) == gTracing || SystemTable->ConOut == nullptr || SystemTable->ConIn == nullptr) return;
  gTracing = On != FALSE;
  if (gTracing) {
    gFirmwareConOut = SystemTable->ConOut;
    gFirmwareConIn = SystemTable->ConIn;
    gFirmwareWaitForEvent = BootServices->WaitForEvent;
    // The initialiser follows the protocol's member order, not the order of the functions above.
    // Mode is the firmware's pointer, so a caller that reads the cursor position or current mode
    // sees the live values.
    gTracedConOut = {ResetConOut,  OutputString, TestString,        QueryMode,    SetMode,
                     SetAttribute, ClearScreen,  SetCursorPosition, EnableCursor, gFirmwareConOut->Mode};
    gTracedConIn = {ResetConIn, ReadKeyStroke, gFirmwareConIn->WaitForKey};
    SystemTable->ConOut = &gTracedConOut;
    SystemTable->ConIn = &gTracedConIn;
    // The boot services table is shared, so waits by drivers are traced too, not just those of the
    // running program.
    BootServices->WaitForEvent = WaitForEvent;
  } else {
    SystemTable->ConOut = gFirmwareConOut;
    SystemTable->ConIn = gFirmwareConIn;
    BootServices->WaitForEvent = gFirmwareWaitForEvent;
  }
  // Each header's CRC32 covers its whole table, so both are recomputed after the pointers change,
  // in either direction.
  UpdateTableCrc(&SystemTable->Hdr);
  UpdateTableCrc(&BootServices->Hdr);
}
