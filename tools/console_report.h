// The report's console sections: the console path the setup options chose
// and "ConOut" before and after, and the battery warning screen as it
// appeared.
#pragma once

#include "sim/board.h"
#include "sim/notebook.h"

void ReportConsolePath(sim::Notebook& N, const sim::Board& Before);
void ReportWarningScreen(sim::Notebook& N);
