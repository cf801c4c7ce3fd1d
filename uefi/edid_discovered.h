// EFI_EDID_DISCOVERED_PROTOCOL: the EDID a graphics driver read from one
// video output, published on that output's child handle.
#pragma once

#include <stddef.h>

#include "uefi/base.h"

struct EFI_EDID_DISCOVERED_PROTOCOL {
  static constexpr EFI_GUID Guid = {0x1C0C34F6, 0xD380, 0x41FA, {0xA0, 0x49, 0x8A, 0xD0, 0x6C, 0x1A, 0x66, 0xAA}};
  UINT32 SizeOfEdid;  // bytes at Edid; 0 when the output sent none
  UINT8* Edid;
};
static_assert(offsetof(EFI_EDID_DISCOVERED_PROTOCOL, SizeOfEdid) == 0);
static_assert(offsetof(EFI_EDID_DISCOVERED_PROTOCOL, Edid) == 8);
static_assert(sizeof(EFI_EDID_DISCOVERED_PROTOCOL) == 16);
