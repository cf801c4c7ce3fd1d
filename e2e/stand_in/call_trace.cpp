// The calls the stand-in's components received, kept in order until the
// inspection program (or a shutdown) writes them to the serial port. A call
// repeated without anything between is kept once with its count, so a loop
// that polls fills one entry, not the trace.
#include "core/memory.h"
#include "e2e/firmware/serial_lines.h"
#include "e2e/stand_in/stand_in.h"

namespace {

constexpr UINTN kMaxEntries = 256;
constexpr char kJoint[] = "; ";

struct TraceEntry {
  char Text[TextLine::kCapacity + 1];  // NUL-terminated
  UINTN Length;
  UINTN Times;
};

TraceEntry gEntries[kMaxEntries];
UINTN gEntryCount;
UINTN gEntriesWritten;
UINTN gEntriesLost;
bool gLastJoinsNext;

bool SameText(const TraceEntry& A, const TraceEntry& B) {
  if (A.Length != B.Length) return false;
  for (UINTN Index = 0; Index < A.Length; ++Index) {
    if (A.Text[Index] != B.Text[Index]) return false;
  }
  return true;
}

// The last entry, once complete, folds into the one before it when the two
// say the same; one already written stays as it was written.
void FoldRepeat() {
  if (gEntryCount < 2 || gEntryCount - 2 < gEntriesWritten) return;
  TraceEntry& Before = gEntries[gEntryCount - 2];
  const TraceEntry& Last = gEntries[gEntryCount - 1];
  if (!SameText(Before, Last)) return;
  Before.Times += Last.Times;
  --gEntryCount;
}

void Append(TraceEntry& Entry, const char* Text, UINTN Length) {
  for (UINTN Index = 0; Index < Length && Entry.Length < TextLine::kCapacity; ++Index) {
    Entry.Text[Entry.Length++] = Text[Index];
  }
  Entry.Text[Entry.Length] = '\0';
}

}  // namespace

void RecordCall(const TextLine& Call, bool JoinsNext) {
  if (gLastJoinsNext && gEntryCount > gEntriesWritten) {
    TraceEntry& Last = gEntries[gEntryCount - 1];
    Append(Last, kJoint, sizeof(kJoint) - 1);
    Append(Last, Call.Data(), Call.Length());
    gLastJoinsNext = JoinsNext;
    return;
  }
  FoldRepeat();
  gLastJoinsNext = JoinsNext;
  if (gEntryCount == kMaxEntries) {
    ++gEntriesLost;
    return;
  }
  TraceEntry& Entry = gEntries[gEntryCount++];
  Entry.Length = 0;
  Entry.Times = 1;
  Append(Entry, Call.Data(), Call.Length());
}

void RecordBootEvent(const char* Text) {
  TextLine Entry;
  RecordCall(Entry.Text("event ").Text(Text));
}

VOID EFIAPI WriteTrace() {
  FoldRepeat();
  for (; gEntriesWritten < gEntryCount; ++gEntriesWritten) {
    const TraceEntry& Entry = gEntries[gEntriesWritten];
    TextLine Line;
    Line.Text("trace ").Decimal(gEntriesWritten).Text(" ").Text(Entry.Text);
    if (Entry.Times > 1) Line.Text(" (").Decimal(Entry.Times).Text(" times)");
    WriteSerialLine(Line);
  }
  if (gEntriesLost != 0) {
    TextLine Line;
    WriteSerialLine(Line.Text("trace-lost ").Decimal(gEntriesLost));
    gEntriesLost = 0;
  }
}
