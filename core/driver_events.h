// Bookkeeping of the events this driver creates, so that a failing entry
// point can close them before the DXE dispatcher unloads the image: a notify
// function left behind in freed code would be called into garbage.
#pragma once

#include "uefi/base.h"

void RememberDriverEvent(EFI_EVENT Event);
void CloseDriverEvents();
