// The driver's main sequence, run once by the image entry.
#pragma once

#include "uefi/status.h"

EFI_STATUS DriverMain();
