// EFI_SMM_READY_TO_LOCK_PROTOCOL of the PI specification: installed by the
// SMM core in the SMM protocol database when the platform is about to lock
// SMRAM, after EFI_DXE_SMM_READY_TO_LOCK_PROTOCOL. It carries no interface;
// its installation is the signal.
#pragma once

#include "uefi/base.h"

struct EFI_SMM_READY_TO_LOCK_PROTOCOL {
  static constexpr EFI_GUID Guid = {0x47B7FA8C, 0xF4BD, 0x4AF6, {0x82, 0x00, 0x33, 0x30, 0x86, 0xF0, 0xD2, 0xC8}};
};
