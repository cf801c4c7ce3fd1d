// The S3 boot script table that the resume path replays.
#pragma once

#include "uefi/status.h"

// EFI_BOOT_SCRIPT_WIDTH: the low two bits give the element size.
using EFI_BOOT_SCRIPT_WIDTH = UINT32;
constexpr EFI_BOOT_SCRIPT_WIDTH EfiBootScriptWidthUint8 = 0;
constexpr EFI_BOOT_SCRIPT_WIDTH EfiBootScriptWidthUint16 = 1;
constexpr EFI_BOOT_SCRIPT_WIDTH EfiBootScriptWidthUint32 = 2;
constexpr EFI_BOOT_SCRIPT_WIDTH EfiBootScriptWidthUint64 = 3;

EFI_STATUS InitBootScriptTable();
EFI_STATUS AppendMemoryWrite(EFI_BOOT_SCRIPT_WIDTH Width, UINT64 Address, const VOID* Value);
void AppendMemoryReadWrite(EFI_BOOT_SCRIPT_WIDTH Width, UINT64 Address, const VOID* Data, const VOID* DataMask);
