// Debug back end of the driver's log: every line goes to the board's debug
// UART as it is logged.
#include "core/debug_line.h"
#include "core/debug_log.h"
#include "hw/board_profile.h"
#include "hw/debug_uart.h"
#include "hw/own_image.h"

// The module's packaging settings (cmake/firmware.cmake): the name GUID of
// its firmware file and its version, as the module description records them.
#if !defined(ZORVIK_MODULE_FILE_GUID) || !defined(ZORVIK_MODULE_VERSION) || !defined(ZORVIK_MODULE_BUILD_NUMBER)
#error "ZORVIK_MODULE_FILE_GUID, ZORVIK_MODULE_VERSION and ZORVIK_MODULE_BUILD_NUMBER come from the build"
#endif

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

void LogImageIdentity() {
  LogInfo("entry", "ZorvikPlatformDxe %s build %u, DEBUG, board profile %s, DgpuSubsystemId %08Xh",
          ZORVIK_MODULE_VERSION, ZORVIK_MODULE_BUILD_NUMBER, board::kProfileName, board::kDgpuSubsystemId);
  const hw::ImageExtent Image = hw::OwnImageExtent();
  LogInfo("entry", "file GUID %s, image at %llXh, %llXh bytes", ZORVIK_MODULE_FILE_GUID, Image.Base, Image.Size);
}
