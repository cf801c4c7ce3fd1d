#include "sim/device_path_from_text.h"

#include <cstring>

#include "sim/device_path_text.h"
#include "sim/notebook.h"
#include "sim/uefi_text.h"

namespace sim {
namespace {

constexpr const char kConvertPath[] = "DevicePathFromText.ConvertTextToDevicePath";

EFI_DEVICE_PATH_PROTOCOL* EFIAPI ConvertTextToDevicePath(const CHAR16* Text) {
  Notebook& N = CurrentNotebook();
  const std::string Utf8 = Text == nullptr ? "" : Utf16ToUtf8(Text);
  const size_t Entry =
      N.GetTrace().Begin(std::string(kConvertPath) + "(" + (Text == nullptr ? "NULL" : "\"" + Utf8 + "\"") + ")");
  std::optional<std::vector<uint8_t>> Path;
  if (!N.GetFaults().Hit(kConvertPath) && Text != nullptr) Path = DevicePathFromText(Utf8);
  void* Buffer = nullptr;
  if (Path && N.GetMemory().AllocatePool(EfiBootServicesData, Path->size(), &Buffer).IsError()) Buffer = nullptr;
  if (Buffer != nullptr) {
    std::memcpy(Buffer, Path->data(), Path->size());
    N.RecordConvertedPath(*Path);
  }
  N.GetTrace().Complete(Entry, Buffer != nullptr ? Hex(Path->size()) + " bytes" : "NULL");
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
