// The driver's account of what it decided and why, for the engineer bringing
// up a board. One interface, two back ends chosen when the image is linked:
// debug_log_off.cpp in the release image, where every call is empty and
// link-time optimisation drops it together with its texts, and the debug
// back end in the debug image, which writes each line to the board's debug
// UART.
//
// A line reads "ZorvikPlatformDxe <level> <area>: <text>". The format takes
// printf's %s, %c, %d, %u, %x and %X, with the flag 0, a width and the length
// modifiers l and ll; UINTN, UINT64 and EFI_STATUS::Value take ll. Numbers are
// written as the rest of the project writes them: hexadecimal with the
// suffix h ("%llXh").
//
// Only values the driver already holds and has validated may be passed: the
// release image must not compute anything for a line, and a line must not
// read past what the driver checked (a length, not the bytes it refused).
#pragma once

#include "uefi/base.h"

#define ZORVIK_LOG_FORMAT __attribute__((format(printf, 2, 3)))

// A fault of the platform or of an input that the driver could not work
// around: it gave up on a step.
void LogError(const char* Area, const char* Format, ...) ZORVIK_LOG_FORMAT;
// An input or a platform answer the driver refused or worked around.
void LogWarning(const char* Area, const char* Format, ...) ZORVIK_LOG_FORMAT;
// A decision and the values that led to it.
void LogInfo(const char* Area, const char* Format, ...) ZORVIK_LOG_FORMAT;

// The first lines of the boot: which image this is (module, version, target,
// board profile, build settings, file GUID) and where it lies in memory, so
// that its link map and symbols can be put against an address.
void LogImageIdentity();

#undef ZORVIK_LOG_FORMAT
