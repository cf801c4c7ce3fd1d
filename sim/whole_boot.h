// One boot of the notebook played as the platform plays it: the driver's
// entry; then, once the entry has returned, the board's later display
// events and the DXE SMM ready-to-lock installation the board asks for;
// and, once the entry has succeeded, ready-to-boot. On a board whose driver
// runs inside SMRAM, SMM ready-to-lock follows the DXE one, and the end of
// boot (ExitBootServices) and an S3 resume follow ready-to-boot.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sim/notebook.h"

namespace sim {

struct WholeBoot {
  BootOutcome Outcome;
  size_t EntryTraceEntries = 0;  // trace entries made by the time the entry ended
  // The trace entries of the ready-to-boot signals after the first.
  std::vector<std::string> RepeatedReadyToBoot;
};

// ReadyToBootSignals: how often the boot manager signals ready-to-boot, once
// for every boot option it tries; the signals after the first stop when a
// warning screen holds the boot.
WholeBoot PlayWholeBoot(Notebook& N, unsigned ReadyToBootSignals = 1);

}  // namespace sim
