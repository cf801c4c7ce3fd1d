#include "sim/driver_state.h"

#include "boot/boot_state.h"
#include "core/module_globals.h"
#include "display/display_state.h"
#include "hw/hw_state.h"
#include "s3/s3_state.h"

namespace sim {

void ResetDriverState() {
  gModule = ModuleGlobals{};
  gHw = HwState{};
  gS3 = S3State{};
  gDisplay = DisplayState{};
  gBoot = BootState{};
}

}  // namespace sim
