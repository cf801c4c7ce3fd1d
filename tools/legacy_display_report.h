// The run report's legacy video BIOS section: the board ID and
// BoardDisplayFlag as the driver reads them from the board's pads, every
// call into the video BIOS with its registers, and the display chosen.
#pragma once

#include <optional>

#include "sim/board.h"
#include "sim/notebook.h"

struct BoardDisplayInputs {
  UINT8 BoardId;
  BOOLEAN Flag;
};

// Runs the driver's own pad reading on a notebook of its own, so the boot's
// trace stays the boot's; none for a board without a CSM. Call it while no
// other notebook exists.
std::optional<BoardDisplayInputs> ReadBoardDisplayInputs(const sim::Board& B);

void ReportLegacyDisplay(sim::Notebook& N, const BoardDisplayInputs& Inputs);
