// EFI_PCI_IO_PROTOCOL: the PCI bus driver's access to one PCI function.
#pragma once

#include <stddef.h>

#include "uefi/base.h"
#include "uefi/status.h"

// Declares the table through which a driver reaches one PCI function, with the widths and
// attribute operations its calls take. Configuration space access goes through the typed Read and
// Write pair in Pci, and I/O decoding is controlled through Attributes. Other services are untyped
// slots that keep these two at the offsets the firmware uses.
enum EFI_PCI_IO_PROTOCOL_WIDTH : UINT32 {
  EfiPciIoWidthUint8,
  EfiPciIoWidthUint16,
  EfiPciIoWidthUint32,
  EfiPciIoWidthUint64,
  // Fifo widths repeat the same device address while the buffer advances; Fill widths advance the
  // address and repeat the same buffer element.
  EfiPciIoWidthFifoUint8,
  EfiPciIoWidthFifoUint16,
  EfiPciIoWidthFifoUint32,
  EfiPciIoWidthFifoUint64,
  EfiPciIoWidthFillUint8,
  EfiPciIoWidthFillUint16,
  EfiPciIoWidthFillUint32,
  EfiPciIoWidthFillUint64,
  EfiPciIoWidthMaximum,
};

// Set replaces the whole attribute mask, while Enable and Disable change only the bits passed. Get
// and Supported answer through Result.
enum EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION : UINT32 {
  EfiPciIoAttributeOperationGet,
  EfiPciIoAttributeOperationSet,
  EfiPciIoAttributeOperationEnable,
  EfiPciIoAttributeOperationDisable,
  EfiPciIoAttributeOperationSupported,
  EfiPciIoAttributeOperationMaximum,
};

// The legacy VGA I/O ranges (3B0h-3BBh, 3C0h-3DFh), decoded with 10 or 16
// address bits.
constexpr UINT64 EFI_PCI_IO_ATTRIBUTE_VGA_IO = 0x0010;
constexpr UINT64 EFI_PCI_IO_ATTRIBUTE_VGA_IO_16 = 0x40000;

struct EFI_PCI_IO_PROTOCOL;

using EFI_PCI_IO_PROTOCOL_CONFIG = EFI_STATUS(EFIAPI*)(EFI_PCI_IO_PROTOCOL* This, EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                       UINT32 Offset, UINTN Count, VOID* Buffer);

// Count is in units of Width, not bytes: EfiPciIoWidthUint32 with Count 4 moves 16 bytes, and
// Offset should be a multiple of 4.
struct EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS {
  EFI_PCI_IO_PROTOCOL_CONFIG Read;
  EFI_PCI_IO_PROTOCOL_CONFIG Write;
};

// Memory and I/O space accesses through the function's BARs; not used here.
struct EFI_PCI_IO_PROTOCOL_ACCESS {
  VOID* Read;
  VOID* Write;
};

struct EFI_PCI_IO_PROTOCOL {
  static constexpr EFI_GUID Guid = {0x4CF5B200, 0x68B8, 0x4CA5, {0x9E, 0xEC, 0xB2, 0x3E, 0x3F, 0x50, 0x02, 0x9A}};

  VOID* PollMem;
  VOID* PollIo;
  EFI_PCI_IO_PROTOCOL_ACCESS Mem;
  EFI_PCI_IO_PROTOCOL_ACCESS Io;
  // Two pointers held inline, so CopyMem follows at 48 + 16 = 64.
  EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS Pci;
  VOID* CopyMem;
  VOID* Map;
  VOID* Unmap;
  VOID* AllocateBuffer;
  VOID* FreeBuffer;
  VOID* Flush;
  VOID* GetLocation;
  EFI_STATUS(EFIAPI* Attributes)(EFI_PCI_IO_PROTOCOL* This, EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION Operation,
                                 UINT64 Attributes, UINT64* Result);
  VOID* GetBarAttributes;
  VOID* SetBarAttributes;
  UINT64 RomSize;
  VOID* RomImage;
};
static_assert(offsetof(EFI_PCI_IO_PROTOCOL, Mem) == 16);
static_assert(offsetof(EFI_PCI_IO_PROTOCOL, Io) == 32);
static_assert(offsetof(EFI_PCI_IO_PROTOCOL, Pci) == 48);
static_assert(offsetof(EFI_PCI_IO_PROTOCOL, CopyMem) == 64);
static_assert(offsetof(EFI_PCI_IO_PROTOCOL, GetLocation) == 112);
static_assert(offsetof(EFI_PCI_IO_PROTOCOL, Attributes) == 120);
static_assert(offsetof(EFI_PCI_IO_PROTOCOL, RomSize) == 144);
static_assert(sizeof(EFI_PCI_IO_PROTOCOL) == 160);
