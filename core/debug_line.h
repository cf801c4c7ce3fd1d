// One line of the driver's debug output, formatted into a buffer of fixed
// size: "ZorvikPlatformDxe <level> <area>: <text>" and CR LF, the line end a
// serial terminal expects. The format is the subset of printf that
// core/debug_log.h describes.
//
// Nothing is read beyond what the line can hold: a %s stops at the byte that
// no longer fits, so a long or unterminated string costs at most the rest of
// the line. A text cut short ends in "..." before its CR LF. A byte of a %s
// or %c outside printable ASCII is written as '?', so that no argument can
// end a line early or send a control sequence to the terminal.
#pragma once

#include <stdarg.h>

#include "uefi/base.h"

enum class DebugLevel : UINT8 { Error, Warning, Info };

// The whole line, CR LF included.
constexpr UINTN kDebugLineCapacity = 160;

struct DebugLine {
  char Text[kDebugLineCapacity];  // not NUL-terminated
  UINTN Length;                   // bytes in Text, CR LF included
};

void FormatDebugLine(DebugLevel Level, const char* Area, const char* Format, va_list Arguments, DebugLine* Line);
