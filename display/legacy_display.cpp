#include "display/legacy_display.h"

// The video BIOS display selection is not built yet; the video BIOS keeps
// its own choice.
void SelectLegacyDisplay() {}
