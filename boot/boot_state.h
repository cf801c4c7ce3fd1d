// The ready-to-boot handler's module-wide value.
#pragma once

#include "uefi/base.h"

struct BootState {
  // Set as the handler starts its work (CloseForSingleRun): the boot manager
  // signals ready-to-boot again for every boot option it tries.
  BOOLEAN ReadyToBootHandled;
};

extern BootState gBoot;
