// EFI_SMM_BASE2_PROTOCOL of the PI specification: tells code whether it runs
// inside SMRAM and, there, where the SMM system table is. The SMM core
// installs it in the DXE protocol database as well, where InSmm reports
// FALSE to drivers loaded outside SMRAM.
#pragma once

#include <stddef.h>

#include "uefi/base.h"
#include "uefi/smm_system_table.h"
#include "uefi/status.h"

struct EFI_SMM_BASE2_PROTOCOL {
  static constexpr EFI_GUID Guid = {0xF4CCBFB7, 0xF6E0, 0x47FD, {0x9D, 0xD4, 0x10, 0xA8, 0xF1, 0x50, 0xC1, 0x91}};

  EFI_STATUS(EFIAPI* InSmm)(const EFI_SMM_BASE2_PROTOCOL* This, BOOLEAN* InSmram);
  // Fails outside SMRAM.
  EFI_STATUS(EFIAPI* GetSmstLocation)(const EFI_SMM_BASE2_PROTOCOL* This, EFI_SMM_SYSTEM_TABLE2** Smst);
};
static_assert(offsetof(EFI_SMM_BASE2_PROTOCOL, GetSmstLocation) == 8);
static_assert(sizeof(EFI_SMM_BASE2_PROTOCOL) == 16);
