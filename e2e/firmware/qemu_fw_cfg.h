// QEMU's firmware configuration device (fw_cfg) on its I/O ports: the rig
// hands a boot from flash its scenario there, since nothing runs before the
// DXE dispatcher that could store it in a variable.
#pragma once

#include "uefi/base.h"
#include "uefi/status.h"

// Copies the named file ("opt/...") into Buffer: EFI_NOT_FOUND without the
// device or the file, EFI_BUFFER_TOO_SMALL when it holds more than Size
// bytes. Size is set to the file's size.
EFI_STATUS ReadFwCfgFile(const char* Name, VOID* Buffer, UINTN* Size);
