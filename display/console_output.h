// Console output device selection: adds the display chosen by the setup
// options to "ConOut".
#pragma once

#include "uefi/base.h"

void SelectConsoleOutput(const UINT8* SaSetup);
