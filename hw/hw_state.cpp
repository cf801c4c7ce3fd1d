#include "hw/hw_state.h"

HwState gHw;
