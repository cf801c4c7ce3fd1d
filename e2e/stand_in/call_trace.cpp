// The calls the stand-in's components received, kept in order until the
// inspection program (or a shutdown) writes them to the serial port.
#include "core/memory.h"
#include "e2e/firmware/serial_lines.h"
#include "e2e/stand_in/stand_in.h"

namespace {

constexpr UINTN kMaxEntries = 256;

// Each entry a NUL-terminated copy of its line.
char gEntries[kMaxEntries][TextLine::kCapacity + 1];
UINTN gEntryCount;
UINTN gEntriesWritten;
UINTN gEntriesLost;

}  // namespace

void RecordCall(const TextLine& Entry) {
  if (gEntryCount == kMaxEntries) {
    ++gEntriesLost;
    return;
  }
  CopyBytes(gEntries[gEntryCount], Entry.Data(), Entry.Length());
  gEntries[gEntryCount][Entry.Length()] = '\0';
  ++gEntryCount;
}

VOID EFIAPI WriteTrace() {
  for (; gEntriesWritten < gEntryCount; ++gEntriesWritten) {
    TextLine Line;
    WriteSerialLine(Line.Text("trace ").Decimal(gEntriesWritten).Text(" ").Text(gEntries[gEntriesWritten]));
  }
  if (gEntriesLost != 0) {
    TextLine Line;
    WriteSerialLine(Line.Text("trace-lost ").Decimal(gEntriesLost));
    gEntriesLost = 0;
  }
}
