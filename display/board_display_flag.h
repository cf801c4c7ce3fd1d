// A board signal that steers the legacy display choice, read from the
// display strap pads of the board GPIO input table.
#pragma once

#include "uefi/base.h"

// TRUE when the gate pad (row 13) reads low and the four pads of rows 1 to 4
// do not all read high, in the current board's column. A gate pad that
// cannot be read leaves it FALSE; a strap pad that cannot be read ends the
// reading, the pads not yet read counting as low.
BOOLEAN BoardDisplayFlag();
