// The report's panel sections: the EDID Discovered instances and the panel
// identified, and the OpRegion fields. (The calls into the video BIOS are
// listed with the legacy display.)
#pragma once

#include "sim/notebook.h"

void ReportPanel(sim::Notebook& N);
void ReportOpRegion(sim::Notebook& N);
