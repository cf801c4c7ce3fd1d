// Bookkeeping of the events this driver creates, so that a failing entry
// point can close them before the DXE dispatcher unloads the image: a notify
// function left behind in freed code would be called into garbage.
#pragma once

#include "uefi/base.h"

void RememberDriverEvent(EFI_EVENT Event);
void CloseDriverEvents();

// For a notify function whose work runs once: closes its own event, then
// says whether the work is still to be done, marking it done. The firmware
// may refuse the close and signal the event again (the boot manager signals
// ready-to-boot for every boot option it tries), so the flag decides.
bool CloseForSingleRun(EFI_EVENT Event, BOOLEAN* Ran);
