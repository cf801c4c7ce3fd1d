#include "e2e/firmware/firmware_file_path.h"

#include "core/memory.h"

namespace {

constexpr UINT8 MEDIA_PIWG_FW_FILE_DP = 0x06;

}  // namespace

bool FirmwareFileName(const EFI_DEVICE_PATH_PROTOCOL* Path, EFI_GUID* Name) {
  if (Path == nullptr || Path->Type != MEDIA_DEVICE_PATH || Path->SubType != MEDIA_PIWG_FW_FILE_DP ||
      DevicePathNodeLength(Path) != sizeof(EFI_DEVICE_PATH_PROTOCOL) + sizeof(EFI_GUID)) {
    return false;
  }
  CopyBytes(Name, reinterpret_cast<const UINT8*>(Path) + sizeof(EFI_DEVICE_PATH_PROTOCOL), sizeof(*Name));
  return true;
}
