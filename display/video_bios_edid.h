// Reading the panel's EDID through the video BIOS under the CSM: VESA
// VBE/DDC, INT 10h AX = 4F15h.
#pragma once

#include "uefi/base.h"
#include "uefi/status.h"

// Reads EDID block 0 into the first 128 bytes of Page and, when the video
// BIOS reports success, copies them to Destination (128 bytes). Page is one
// page below 1 MiB that the caller allocated; it is freed here, and the
// status of that FreePages is the result.
EFI_STATUS ReadEdidThroughVideoBios(UINT8* Destination, EFI_PHYSICAL_ADDRESS Page);
