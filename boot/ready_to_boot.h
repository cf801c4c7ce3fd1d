// The ready-to-boot notification: PCI fix-ups and the battery check.
#pragma once

#include "uefi/base.h"

VOID EFIAPI ReadyToBootHandler(EFI_EVENT Event, VOID* Context);
