// The firmware volume a DXE driver's firmware file is placed in: the PI
// specification's EFI_FIRMWARE_VOLUME_HEADER with its block map, followed by
// the files of the FFS2 file system. All fields are little-endian.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "uefi/base.h"

namespace pi {

// EFI_FIRMWARE_FILE_SYSTEM2_GUID: files with 24-bit sizes, each 8-byte
// aligned from the start of the volume.
constexpr EFI_GUID EFI_FIRMWARE_FILE_SYSTEM2_GUID = {
    0x8C8CE578, 0x8A3D, 0x4F1C, {0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3}};

// "_FVH", read as a little-endian UINT32.
constexpr uint32_t EFI_FVH_SIGNATURE = uint32_t{'_'} | uint32_t{'F'} << 8 | uint32_t{'V'} << 16 | uint32_t{'H'} << 24;
constexpr uint8_t EFI_FVH_REVISION = 0x02;

// EFI_FVB_ATTRIBUTES_2, the bits a volume in memory-mapped flash carries.
constexpr uint32_t EFI_FVB2_READ_ENABLED_CAP = 0x00000002;
constexpr uint32_t EFI_FVB2_READ_STATUS = 0x00000004;
constexpr uint32_t EFI_FVB2_STICKY_WRITE = 0x00000200;
constexpr uint32_t EFI_FVB2_MEMORY_MAPPED = 0x00000400;
constexpr uint32_t EFI_FVB2_ERASE_POLARITY = 0x00000800;
// Bits 16-20 give the volume's alignment in memory as a power of two.
constexpr uint32_t EFI_FVB2_ALIGNMENT = 0x001F0000;
constexpr uint32_t EFI_FVB2_ALIGNMENT_8 = 0x00030000;

// Every file of an FFS2 volume starts 8-byte aligned from the volume's start.
constexpr size_t kFileAlignment = 8;

#pragma pack(push, 1)

// A run of NumBlocks blocks of Length bytes each; an entry of zeros ends the map.
struct EFI_FV_BLOCK_MAP_ENTRY {
  uint32_t NumBlocks;
  uint32_t Length;
};
static_assert(offsetof(EFI_FV_BLOCK_MAP_ENTRY, Length) == 4);
static_assert(sizeof(EFI_FV_BLOCK_MAP_ENTRY) == 8);

struct EFI_FIRMWARE_VOLUME_HEADER {
  uint8_t ZeroVector[16];
  EFI_GUID FileSystemGuid;
  uint64_t FvLength;  // the whole volume, header included
  uint32_t Signature;
  uint32_t Attributes;
  uint16_t HeaderLength;  // up to the end of the block map's zero entry
  uint16_t Checksum;      // makes the header's UINT16 words sum to 0
  uint16_t ExtHeaderOffset;
  uint8_t Reserved[1];
  uint8_t Revision;
  EFI_FV_BLOCK_MAP_ENTRY BlockMap[1];
};
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid) == 16);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength) == 32);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature) == 40);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Attributes) == 44);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength) == 48);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Checksum) == 50);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset) == 52);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Reserved) == 54);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Revision) == 55);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap) == 56);
static_assert(sizeof(EFI_FIRMWARE_VOLUME_HEADER) == 64);

// The header of a volume made of one run of equal blocks: the run, then the
// zero entry that ends the map.
struct SingleRunVolumeHeader {
  EFI_FIRMWARE_VOLUME_HEADER Header;
  EFI_FV_BLOCK_MAP_ENTRY MapEnd;
};
static_assert(offsetof(SingleRunVolumeHeader, MapEnd) == 64);
static_assert(sizeof(SingleRunVolumeHeader) == 72);
static_assert(sizeof(SingleRunVolumeHeader) % kFileAlignment == 0, "the first file follows the header directly");

#pragma pack(pop)

}  // namespace pi
