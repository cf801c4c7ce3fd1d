// The battery authentication warning: asks the EC whether a battery failed
// authentication and, if one did, holds the boot on a warning screen until
// Esc is pressed.
#pragma once

// Runs at ready-to-boot, with the EC located by the main sequence.
void CheckBatteryAuthentication();
