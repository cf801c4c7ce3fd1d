// EFI_LOADED_IMAGE_PROTOCOL: what the firmware's image loader installs on
// every image handle it hands to an entry point.
#pragma once

#include <stddef.h>

#include "uefi/boot_services.h"
#include "uefi/system_table.h"

// Records where an image lies in memory, which image and device it came from and which options it
// was started with. The firmware fills it in, and code obtains it by asking for Guid on its own
// image handle. Fields are read at fixed offsets, which the asserts pin.
struct EFI_LOADED_IMAGE_PROTOCOL {
  static constexpr EFI_GUID Guid = {0x5B1B31A1, 0x9562, 0x11D2, {0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
  static constexpr UINT32 kRevision = 0x1000;  // EFI_LOADED_IMAGE_PROTOCOL_REVISION

  UINT32 Revision;
  // Four bytes of padding after Revision put this at 8.
  EFI_HANDLE ParentHandle;
  EFI_SYSTEM_TABLE* SystemTable;
  EFI_HANDLE DeviceHandle;
  EFI_DEVICE_PATH_PROTOCOL* FilePath;
  VOID* Reserved;
  // Length of LoadOptions in bytes, not characters.
  UINT32 LoadOptionsSize;
  VOID* LoadOptions;
  VOID* ImageBase;
  UINT64 ImageSize;
  // Both memory types are 32-bit and share one eight-byte slot, 80 to 87, which leaves Unload at
  // 88.
  EFI_MEMORY_TYPE ImageCodeType;
  EFI_MEMORY_TYPE ImageDataType;
  EFI_STATUS(EFIAPI* Unload)(EFI_HANDLE ImageHandle);  // NULL: the image cannot be unloaded on request
};
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, ParentHandle) == 8);
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, SystemTable) == 16);
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, DeviceHandle) == 24);
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, FilePath) == 32);
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, Reserved) == 40);
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptionsSize) == 48);
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptions) == 56);
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageBase) == 64);
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageSize) == 72);
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageCodeType) == 80);
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageDataType) == 84);
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, Unload) == 88);
static_assert(sizeof(EFI_LOADED_IMAGE_PROTOCOL) == 96);
