#include "sim/device_path_from_text.h"

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/device_path_text.h"
#include "sim/notebook.h"
#include "sim/uefi_text.h"

namespace sim {
namespace {

constexpr const char kConvertPath[] = "DevicePathFromText.ConvertTextToDevicePath";

// The path depends on the text alone, and every boot asks for the texts the
// last one asked for: each is converted once per process. The texts are the
// driver's own, a handful; the bound only keeps the memory of a long fuzz run
// in check were an input ever to choose them.
std::optional<std::vector<uint8_t>> Converted(const std::string& Utf8) {
  static std::map<std::string, std::optional<std::vector<uint8_t>>> Known;
  if (auto It = Known.find(Utf8); It != Known.end()) return It->second;
  if (Known.size() >= 256) Known.clear();
  return Known.emplace(Utf8, DevicePathFromText(Utf8)).first->second;
}

EFI_DEVICE_PATH_PROTOCOL* EFIAPI ConvertTextToDevicePath(const CHAR16* Text) {
  Notebook& N = CurrentNotebook();
  const std::string Utf8 = Text == nullptr ? "" : Utf16ToUtf8(Text);
  const size_t Entry = N.GetTrace().BeginWith([&] {
    return std::string(kConvertPath) + "(" + (Text == nullptr ? "NULL" : "\"" + Utf8 + "\"") + ")";
  });
  std::optional<std::vector<uint8_t>> Path;
  if (!N.GetFaults().Hit(kConvertPath) && Text != nullptr) Path = Converted(Utf8);
  void* Buffer = nullptr;
  if (Path && N.GetMemory().AllocatePool(EfiBootServicesData, Path->size(), &Buffer).IsError()) Buffer = nullptr;
  if (Buffer != nullptr) {
    std::memcpy(Buffer, Path->data(), Path->size());
    N.RecordConvertedPath(*Path);
  }
  N.GetTrace().CompleteWith(Entry, [&] { return Buffer != nullptr ? Hex(Path->size()) + " bytes" : "NULL"; });
  return static_cast<EFI_DEVICE_PATH_PROTOCOL*>(Buffer);
}

EFI_DEVICE_PATH_PROTOCOL* EFIAPI ConvertTextToDeviceNode(const CHAR16* /*Text*/) {
  CurrentNotebook().GetViolations().Report("unexpected call of DevicePathFromText.ConvertTextToDeviceNode");
  return nullptr;
}

}  // namespace

void FillDevicePathFromText(EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL* Protocol) {
  Protocol->ConvertTextToDeviceNode = ConvertTextToDeviceNode;
  Protocol->ConvertTextToDevicePath = ConvertTextToDevicePath;
}

}  // namespace sim
