// The board ID: four strap pads read as a binary number.
#pragma once

#include "uefi/base.h"
#include "uefi/status.h"

// Always EFI_SUCCESS with a board ID of 0 to 15. A strap pad that cannot be
// read counts as low.
EFI_STATUS ReadBoardId(UINT8* BoardId);
