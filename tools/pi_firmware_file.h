// The firmware file system layouts a DXE driver is delivered in: the FFS file
// header and the leaf sections of the PI specification's firmware volume
// format. All fields are little-endian; sizes are 24-bit byte counts that
// include their own header.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "uefi/base.h"

namespace pi {

// EFI_FV_FILETYPE
constexpr uint8_t EFI_FV_FILETYPE_DRIVER = 0x07;

// EFI_FFS_FILE_ATTRIBUTES. With the data alignment bits 0, the file data
// needs no more than the 8-byte alignment every file has in a volume.
constexpr uint8_t FFS_ATTRIB_CHECKSUM = 0x40;

// EFI_FFS_FILE_STATE bits, as they read in a volume whose erased flash reads
// 0; a volume with erase polarity 1 stores their complement.
constexpr uint8_t EFI_FILE_HEADER_CONSTRUCTION = 0x01;
constexpr uint8_t EFI_FILE_HEADER_VALID = 0x02;
constexpr uint8_t EFI_FILE_DATA_VALID = 0x04;

// EFI_SECTION_TYPE of the leaf sections. After its header, a version
// section holds a UINT16 BuildNumber and a NUL-terminated UCS-2 version
// string; a user-interface section holds the NUL-terminated UCS-2 name.
constexpr uint8_t EFI_SECTION_PE32 = 0x10;
constexpr uint8_t EFI_SECTION_DXE_DEPEX = 0x13;
constexpr uint8_t EFI_SECTION_VERSION = 0x14;
constexpr uint8_t EFI_SECTION_USER_INTERFACE = 0x15;

// Every section starts 4-byte aligned from the start of the file.
constexpr size_t kSectionAlignment = 4;
// Largest size the 24-bit fields hold; larger ones need the extended headers.
constexpr uint32_t kMaxSize24 = 0xFFFFFF;

#pragma pack(push, 1)

struct EFI_FFS_FILE_HEADER {
  EFI_GUID Name;
  // IntegrityCheck: the header checksum is taken with State and the File
  // checksum as 0, so that the whole header then sums to 0; the File
  // checksum makes the file data after the header sum to 0.
  uint8_t IntegrityCheckHeader;
  uint8_t IntegrityCheckFile;
  uint8_t Type;
  uint8_t Attributes;
  uint8_t Size[3];
  uint8_t State;
};
static_assert(offsetof(EFI_FFS_FILE_HEADER, IntegrityCheckHeader) == 16);
static_assert(offsetof(EFI_FFS_FILE_HEADER, IntegrityCheckFile) == 17);
static_assert(offsetof(EFI_FFS_FILE_HEADER, Type) == 18);
static_assert(offsetof(EFI_FFS_FILE_HEADER, Attributes) == 19);
static_assert(offsetof(EFI_FFS_FILE_HEADER, Size) == 20);
static_assert(offsetof(EFI_FFS_FILE_HEADER, State) == 23);
static_assert(sizeof(EFI_FFS_FILE_HEADER) == 24);

struct EFI_COMMON_SECTION_HEADER {
  uint8_t Size[3];
  uint8_t Type;
};
static_assert(offsetof(EFI_COMMON_SECTION_HEADER, Type) == 3);
static_assert(sizeof(EFI_COMMON_SECTION_HEADER) == 4);

#pragma pack(pop)

}  // namespace pi
