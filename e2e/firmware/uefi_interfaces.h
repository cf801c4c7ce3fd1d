// The UEFI and PI interfaces that only the rig's own firmware programs use:
// the serial port, file paths, the test disk's files, the
// image services, the end of the HOB list, PCI I/O's location, and the two PCD
// interfaces in full, as the stand-in puts them in the firmware's place.
#pragma once

#include <stddef.h>

#include "core/platform_components.h"
#include "uefi/boot_services.h"
#include "uefi/device_path.h"
#include "uefi/loaded_image.h"
#include "uefi/pcd_protocol.h"
#include "uefi/pci_io.h"
#include "uefi/system_table.h"

struct EFI_SERIAL_IO_PROTOCOL {
  static constexpr EFI_GUID Guid = {0xBB25CF6F, 0xF1D4, 0x11D2, {0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0xFD}};
  UINT32 Revision;
  VOID* Reset;
  VOID* SetAttributes;
  VOID* SetControl;
  VOID* GetControl;
  EFI_STATUS(EFIAPI* Write)(EFI_SERIAL_IO_PROTOCOL* This, UINTN* BufferSize, const VOID* Buffer);
  VOID* Read;
  VOID* Mode;
};
static_assert(offsetof(EFI_SERIAL_IO_PROTOCOL, Reset) == 8);
static_assert(offsetof(EFI_SERIAL_IO_PROTOCOL, Write) == 40);

constexpr UINT8 MEDIA_FILEPATH_DP = 0x04;

// A file of the FAT volume the inspection program was loaded from. Only what
// reading one whole file takes is typed.
struct EFI_FILE_PROTOCOL {
  UINT64 Revision;
  EFI_STATUS(EFIAPI* Open)
  (EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** NewHandle, const CHAR16* FileName, UINT64 OpenMode, UINT64 Attributes);
  EFI_STATUS(EFIAPI* Close)(EFI_FILE_PROTOCOL* This);
  VOID* Delete;
  EFI_STATUS(EFIAPI* Read)(EFI_FILE_PROTOCOL* This, UINTN* BufferSize, VOID* Buffer);
  VOID* Write;
  EFI_STATUS(EFIAPI* GetPosition)(EFI_FILE_PROTOCOL* This, UINT64* Position);
  EFI_STATUS(EFIAPI* SetPosition)(EFI_FILE_PROTOCOL* This, UINT64 Position);
};
static_assert(offsetof(EFI_FILE_PROTOCOL, Open) == 8);
static_assert(offsetof(EFI_FILE_PROTOCOL, Close) == 16);
static_assert(offsetof(EFI_FILE_PROTOCOL, Read) == 32);
static_assert(offsetof(EFI_FILE_PROTOCOL, GetPosition) == 48);
static_assert(offsetof(EFI_FILE_PROTOCOL, SetPosition) == 56);

constexpr UINT64 EFI_FILE_MODE_READ = 0x0000000000000001ull;
// SetPosition to this moves to the end of the file.
constexpr UINT64 kEndOfFilePosition = 0xFFFFFFFFFFFFFFFFull;

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
  static constexpr EFI_GUID Guid = {0x964E5B22, 0x6459, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
  UINT64 Revision;
  EFI_STATUS(EFIAPI* OpenVolume)(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* This, EFI_FILE_PROTOCOL** Root);
};
static_assert(offsetof(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL, OpenVolume) == 8);

constexpr UINT16 EFI_HOB_TYPE_END_OF_HOB_LIST = 0xFFFF;

// The image services and CalculateCrc32 are untyped slots in
// EFI_BOOT_SERVICES, since the driver never calls them; these are their types.
using EFI_IMAGE_LOAD = EFI_STATUS(EFIAPI*)(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle,
                                           EFI_DEVICE_PATH_PROTOCOL* DevicePath, VOID* SourceBuffer, UINTN SourceSize,
                                           EFI_HANDLE* ImageHandle);
using EFI_IMAGE_START = EFI_STATUS(EFIAPI*)(EFI_HANDLE ImageHandle, UINTN* ExitDataSize, CHAR16** ExitData);
using EFI_CALCULATE_CRC32 = EFI_STATUS(EFIAPI*)(const VOID* Data, UINTN DataSize, UINT32* Crc32);

// EFI_PCI_IO_PROTOCOL's GetLocation, an untyped slot there since the driver
// never calls it.
using EFI_PCI_IO_GET_LOCATION = EFI_STATUS(EFIAPI*)(EFI_PCI_IO_PROTOCOL* This, UINTN* Segment, UINTN* Bus,
                                                    UINTN* Device, UINTN* Function);

// The firmware's token-number PCD interface in full: the members the driver
// calls, then the rest of the table up to its last member.
struct PCD_TOKEN_NUMBER_INTERFACE {
  PCD_TOKEN_NUMBER_PROTOCOL Known;  // members 0 to 18
  EFI_STATUS(EFIAPI* SetPtr)(UINTN TokenNumber, UINTN* SizeOfBuffer, VOID* Buffer);
  EFI_STATUS(EFIAPI* SetBool)(UINTN TokenNumber, BOOLEAN Value);
  VOID* SetEx[6];
  VOID* CallbackOnSet;
  VOID* CancelCallback;
  VOID* GetNextToken;
  VOID* GetNextTokenSpace;
};
static_assert(offsetof(PCD_TOKEN_NUMBER_INTERFACE, SetPtr) == 19 * 8);
static_assert(offsetof(PCD_TOKEN_NUMBER_INTERFACE, SetBool) == 20 * 8);
static_assert(sizeof(PCD_TOKEN_NUMBER_INTERFACE) == 31 * 8);

// EFI_PCD_PROTOCOL with every member the stand-in serves typed.
struct EFI_PCD_INTERFACE {
  VOID* SetSku;
  UINT8(EFIAPI* Get8)(const EFI_GUID* Guid, UINTN TokenNumber);
  UINT16(EFIAPI* Get16)(const EFI_GUID* Guid, UINTN TokenNumber);
  UINT32(EFIAPI* Get32)(const EFI_GUID* Guid, UINTN TokenNumber);
  UINT64(EFIAPI* Get64)(const EFI_GUID* Guid, UINTN TokenNumber);
  VOID* GetPtr;
  VOID* GetBool;
  VOID* GetSize;
  EFI_STATUS(EFIAPI* Set8)(const EFI_GUID* Guid, UINTN TokenNumber, UINT8 Value);
  EFI_STATUS(EFIAPI* Set16)(const EFI_GUID* Guid, UINTN TokenNumber, UINT16 Value);
  EFI_STATUS(EFIAPI* Set32)(const EFI_GUID* Guid, UINTN TokenNumber, UINT32 Value);
  EFI_STATUS(EFIAPI* Set64)(const EFI_GUID* Guid, UINTN TokenNumber, UINT64 Value);
  EFI_STATUS(EFIAPI* SetPtr)(const EFI_GUID* Guid, UINTN TokenNumber, UINTN* SizeOfBuffer, VOID* Buffer);
  EFI_STATUS(EFIAPI* SetBool)(const EFI_GUID* Guid, UINTN TokenNumber, BOOLEAN Value);
  VOID* CallbackOnSet;
  VOID* CancelCallback;
  VOID* GetNextToken;
  VOID* GetNextTokenSpace;
};
static_assert(sizeof(EFI_PCD_INTERFACE) == sizeof(EFI_PCD_PROTOCOL));
static_assert(offsetof(EFI_PCD_INTERFACE, Get64) == offsetof(EFI_PCD_PROTOCOL, Get64));
static_assert(offsetof(EFI_PCD_INTERFACE, Set64) == offsetof(EFI_PCD_PROTOCOL, Set64));
