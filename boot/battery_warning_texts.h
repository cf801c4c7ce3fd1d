// The two battery warning screens, each written in one OutputString call.
// Every line break is LF followed by CR; the spaces before some of them
// belong to the texts.
#pragma once

#include "core/ascii_text.h"
#include "uefi/base.h"

inline constexpr char kUnauthorisedBatteryText[] =
    "This system does not support batteries that are not genuine Zorvik-made or \n\r"
    "authorized. The system will continue to boot, but may not charge unauthorized \n\r"
    "batteries. \n\r"
    "\n"
    "ATTENTION: Zorvik has no responsibility for the performance or safety of \n\r"
    "unauthorized batteries, and provides no warranties for failures or damage \n\r"
    "arising out of their use. \n\r"
    "\n"
    "Press the ESC key to continue.";

inline constexpr char kUnsupportedBatteryText[] =
    "The battery installed is not supported by this system and will not charge.\n\r"
    "Please replace the battery with the correct Zorvik battery for this system. \n\r"
    "Press the ESC key to continue.";

static_assert(AsciiLength(kUnauthorisedBatteryText) == 381);
static_assert(AsciiLength(kUnsupportedBatteryText) == 184);

// Characters of the UCS-2 buffer a warning is shown from, its zero included.
constexpr UINTN kBatteryWarningCapacity = sizeof(kUnauthorisedBatteryText);
static_assert(sizeof(kUnsupportedBatteryText) <= kBatteryWarningCapacity);
