// Console output device selection: adds the display chosen by the setup
// options to "ConOut".
#pragma once

#include "display/console_paths.h"
#include "uefi/base.h"
#include "uefi/device_path_from_text.h"

// SaSetup: the "SaSetup" buffer the main sequence read, at least 256 bytes.
// Reports nothing: an unreadable "LBC" selects the panel paths, a primary
// display without a path selects none, and without the text conversion
// protocol nothing is done.
void SelectConsoleOutput(const UINT8* SaSetup);
// Converts each text of List and adds it to "ConOut", each against the
// "ConOut" the previous one left.
void AddConsolePaths(const CONSOLE_PATH_LIST& List, EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL* Converter);
