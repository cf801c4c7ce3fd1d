// Which PCH series the board carries. The two series place their GPIO
// groups differently in the private configuration window.
#pragma once

#include "uefi/base.h"

constexpr UINT8 kPchSeries1 = 1;
constexpr UINT8 kPchSeries2 = 2;
constexpr UINT8 kPchSeriesUndetermined = 3;

// The series from the LPC bridge's device ID, read once and kept. An
// undetermined series is not kept, so the next call reads the ID again.
UINT8 DetectPchSeries();
