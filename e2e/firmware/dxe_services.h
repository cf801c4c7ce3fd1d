// The PI interfaces through which the rig hands a firmware volume to the DXE
// core: the DXE services table, of which only the dispatcher's members are
// typed, and the head of a firmware volume as far as its placement in memory
// depends on it.
#pragma once

#include <stddef.h>

#include "uefi/base.h"
#include "uefi/status.h"

// The DXE core publishes the table as a configuration table.
constexpr EFI_GUID DXE_SERVICES_TABLE_GUID = {
    0x05AD34BA, 0x6F02, 0x4214, {0x95, 0x2E, 0x4D, 0xA0, 0x39, 0x8E, 0x2B, 0xB9}};

struct EFI_DXE_SERVICES {
  static constexpr UINT64 kSignature = 0x565245535f455844ull;  // "DXE_SERV"

  EFI_TABLE_HEADER Hdr;
  // Global coherency domain services
  VOID* AddMemorySpace;
  VOID* AllocateMemorySpace;
  VOID* FreeMemorySpace;
  VOID* RemoveMemorySpace;
  VOID* GetMemorySpaceDescriptor;
  VOID* SetMemorySpaceAttributes;
  VOID* GetMemorySpaceMap;
  VOID* AddIoSpace;
  VOID* AllocateIoSpace;
  VOID* FreeIoSpace;
  VOID* RemoveIoSpace;
  VOID* GetIoSpaceDescriptor;
  VOID* GetIoSpaceMap;
  // Dispatcher services: EFI_NOT_FOUND when no driver was started,
  // EFI_ALREADY_STARTED when the dispatcher is running already.
  EFI_STATUS(EFIAPI* Dispatch)();
  VOID* Schedule;
  VOID* Trust;
  // Installs the firmware volume block and firmware volume protocols for the
  // volume at FirmwareVolumeHeader, which must stay in place from then on,
  // and so hands its files to the dispatcher.
  EFI_STATUS(EFIAPI* ProcessFirmwareVolume)
  (const VOID* FirmwareVolumeHeader, UINTN Size, EFI_HANDLE* FirmwareVolumeHandle);
  VOID* SetMemorySpaceCapabilities;
};
static_assert(offsetof(EFI_DXE_SERVICES, AddMemorySpace) == 24);
static_assert(offsetof(EFI_DXE_SERVICES, GetIoSpaceMap) == 120);
static_assert(offsetof(EFI_DXE_SERVICES, Dispatch) == 128);
static_assert(offsetof(EFI_DXE_SERVICES, Trust) == 144);
static_assert(offsetof(EFI_DXE_SERVICES, ProcessFirmwareVolume) == 152);
static_assert(sizeof(EFI_DXE_SERVICES) == 168);

#pragma pack(push, 1)
// EFI_FIRMWARE_VOLUME_HEADER up to its block map.
struct EFI_FIRMWARE_VOLUME_HEADER {
  UINT8 ZeroVector[16];
  EFI_GUID FileSystemGuid;
  UINT64 FvLength;
  UINT32 Signature;
  UINT32 Attributes;
  UINT16 HeaderLength;
  UINT16 Checksum;
  UINT16 ExtHeaderOffset;
  UINT8 Reserved;
  UINT8 Revision;
};
#pragma pack(pop)
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength) == 32);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature) == 40);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Attributes) == 44);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength) == 48);
static_assert(sizeof(EFI_FIRMWARE_VOLUME_HEADER) == 56);

constexpr UINT32 EFI_FVH_SIGNATURE = 0x4856465F;  // "_FVH"
// EFI_FVB2_ALIGNMENT: the volume's base must be aligned to 2^n bytes, n in
// bits 16-20.
constexpr UINT32 EFI_FVB2_ALIGNMENT = 0x001F0000;
constexpr UINT32 kFvb2AlignmentShift = 16;
