// Debug back end of the driver's log: every line goes to the board's debug
// UART as it is logged.
#include "core/debug_line.h"
#include "core/debug_log.h"
#include "hw/debug_uart.h"

namespace {

void WriteDebugLine(DebugLevel Level, const char* Area, const char* Format, va_list Arguments) {
  DebugLine Line;
  FormatDebugLine(Level, Area, Format, Arguments, &Line);
  // A UART that is absent or stuck loses the line; the driver goes on as it
  // would without one.
  hw::WriteDebugUart(Line.Text, Line.Length);
}

}  // namespace

void LogError(const char* Area, const char* Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  WriteDebugLine(DebugLevel::Error, Area, Format, Arguments);
  va_end(Arguments);
}

void LogWarning(const char* Area, const char* Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  WriteDebugLine(DebugLevel::Warning, Area, Format, Arguments);
  va_end(Arguments);
}

void LogInfo(const char* Area, const char* Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  WriteDebugLine(DebugLevel::Info, Area, Format, Arguments);
  va_end(Arguments);
}
