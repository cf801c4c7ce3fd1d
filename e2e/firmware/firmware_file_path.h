// The file path the DXE core gives an image it loads from a firmware volume:
// a MEDIA_PIWG_FW_FILE_DP node naming the firmware file by its GUID.
#pragma once

#include "uefi/base.h"
#include "uefi/device_path.h"

// The file's name GUID into Name; false for any other path.
bool FirmwareFileName(const EFI_DEVICE_PATH_PROTOCOL* Path, EFI_GUID* Name);
