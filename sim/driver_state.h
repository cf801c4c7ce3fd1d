// The driver's module-wide values, those every subsystem reads
// (core/module_globals.h) and each subsystem's own (<folder>/<folder>_state.h).
#pragma once

namespace sim {

// Zeroes every one of them, as loading a fresh image does: for each boot of
// the simulated notebook and for tests that drive one part of the driver
// without its entry.
void ResetDriverState();

}  // namespace sim
