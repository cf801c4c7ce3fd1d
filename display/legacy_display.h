// Legacy video BIOS display selection: under the CSM, tells the discrete
// GPU's video BIOS which display device to drive. Runs only with the Legacy
// BIOS protocol in LegacyBiosInterface.
#pragma once

void SelectLegacyDisplay();
