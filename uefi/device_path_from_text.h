// EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL: the firmware's parser of the UEFI
// device path text syntax ("PciRoot(0x0)/Pci(0x2,0x0)").
#pragma once

#include <stddef.h>

#include "uefi/base.h"
#include "uefi/device_path.h"

struct EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL {
  static constexpr EFI_GUID Guid = {0x05C99A21, 0xC70F, 0x4AD2, {0x8A, 0x5F, 0x35, 0xDF, 0x33, 0x43, 0xF5, 0x1E}};

  // Each returns a new path in boot services pool, which the caller frees,
  // or NULL when the text cannot be converted.
  EFI_DEVICE_PATH_PROTOCOL*(EFIAPI* ConvertTextToDeviceNode)(const CHAR16* TextDeviceNode);
  EFI_DEVICE_PATH_PROTOCOL*(EFIAPI* ConvertTextToDevicePath)(const CHAR16* TextDevicePath);
};
static_assert(offsetof(EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL, ConvertTextToDevicePath) == 8);
static_assert(sizeof(EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL) == 16);
