// Text forms of UEFI values for the trace and the report.
#pragma once

#include <string>
#include <string_view>

#include "uefi/base.h"
#include "uefi/boot_services.h"
#include "uefi/status.h"

namespace sim {

// "E6F014AB-CB0E-456E-8AF7-7221EDB702F7"
std::string GuidText(const EFI_GUID& Guid);
// The same text on the caller's stack, for a look-up that should make no
// string.
struct GuidTextChars {
  char Text[37];
  std::string_view View() const { return {Text, 36}; }
};
GuidTextChars GuidTextOnStack(const EFI_GUID& Guid);
// The name the project uses for a known GUID ("NvsAreaProtocol",
// "EFI_EVENT_GROUP_READY_TO_BOOT"), or GuidText for any other.
std::string GuidName(const EFI_GUID& Guid);
bool ParseGuid(const std::string& Text, EFI_GUID* Guid);
// "EFI_SUCCESS", "EFI_NOT_FOUND", or the number for an unnamed status.
std::string StatusName(EFI_STATUS Status);
// A service's result in the trace: StatusName, followed by what Detail() says
// about the outputs when they count (WithDetail) and it says anything.
template <typename DetailFn>
std::string StatusWithDetail(EFI_STATUS Status, bool WithDetail, DetailFn Detail) {
  std::string Result = StatusName(Status);
  if (WithDetail) {
    const std::string More = Detail();
    if (!More.empty()) Result += " " + More;
  }
  return Result;
}
// "EfiBootServicesData", "OemMemoryType" (70000000h..7FFFFFFFh), "OsLoaderMemoryType"
// (80000000h and up), or "InvalidMemoryType".
const char* MemoryTypeName(EFI_MEMORY_TYPE Type);
std::string Utf16ToUtf8(const CHAR16* Text);
std::u16string Utf8ToUtf16(const std::string& Text);

}  // namespace sim
