#include "display/console_output.h"

// The console path lists and the "ConOut" merge are not built yet; until
// then the platform's own console choice stands.
void SelectConsoleOutput(const UINT8* /*SaSetup*/) {}
