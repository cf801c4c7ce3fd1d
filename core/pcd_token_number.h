// The platform's PCD database by token number, shared by every part that
// reads or sets a token through it.
#pragma once

#include "core/platform_components.h"

// Located on first use and kept from then on; nullptr while not installed.
PCD_TOKEN_NUMBER_PROTOCOL* PcdTokenNumber();
