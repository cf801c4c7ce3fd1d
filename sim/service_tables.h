// The function tables the simulator hands to the driver.
#pragma once

#include "core/platform_components.h"
#include "uefi/boot_services.h"
#include "uefi/runtime_services.h"

namespace sim {

void FillBootServices(EFI_BOOT_SERVICES* Table);
void FillRuntimeServices(EFI_RUNTIME_SERVICES* Table);
void FillEcAccess(EC_ACCESS_PROTOCOL* Protocol);
void FillPanelPlatform(PANEL_PLATFORM_PROTOCOL* Protocol);
void FillPowerCycle(POWER_CYCLE_PROTOCOL* Protocol);
void FillPcdTokenNumber(PCD_TOKEN_NUMBER_PROTOCOL* Protocol);

}  // namespace sim
