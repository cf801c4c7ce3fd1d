// Legacy video BIOS display selection: under the CSM, tells the discrete
// GPU's video BIOS which display device to drive.
#pragma once

void SelectLegacyDisplay();
