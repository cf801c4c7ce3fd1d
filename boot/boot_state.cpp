#include "boot/boot_state.h"

BootState gBoot;
