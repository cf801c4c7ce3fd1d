// EFI_DXE_SMM_READY_TO_LOCK_PROTOCOL of the PI specification: installed by
// the platform just before SMRAM is locked. It carries no interface; its
// installation is the signal.
#pragma once

#include "uefi/base.h"

struct EFI_DXE_SMM_READY_TO_LOCK_PROTOCOL {
  static constexpr EFI_GUID Guid = {0x60FF8964, 0xE906, 0x41D0, {0xAF, 0xED, 0xF2, 0x41, 0xE9, 0x74, 0xE0, 0x8E}};
};
