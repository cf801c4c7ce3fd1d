// The panel fields of the integrated GPU's OpRegion: the EDID in mailbox 5,
// the lid and dock state in mailbox 1, and the backlight request and
// brightness levels in mailbox 3.
#pragma once

#include "uefi/boot_services.h"

// Updates the OpRegion at once when it is published, else waits for the
// platform configuration protocol and tries once then. EFI_SUCCESS when the
// OpRegion was there; otherwise the status of the registration.
EFI_STATUS StartOpRegionUpdate();
VOID EFIAPI OnOpRegionNotify(EFI_EVENT Event, VOID* Context);
// The status of its own lookup of the OpRegion; nothing is written without it.
EFI_STATUS UpdateOpRegion();
