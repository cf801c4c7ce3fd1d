// The display subsystem's module-wide values: the CSM interface the video
// BIOS is called through, the EDID Discovered notification and the
// notifications that do their work once.
#pragma once

#include "uefi/legacy_bios.h"

struct DisplayState {
  // The CSM's Legacy BIOS protocol, located by HandlePanelEdid; the video
  // BIOS is called through it.
  EFI_LEGACY_BIOS_PROTOCOL* LegacyBiosInterface;

  // The key of the EDID Discovered notification, registered when the panel
  // was not found at start.
  VOID* EdidNotifyRegistration;

  // Set by the notifications that do their work once, as the work starts
  // (CloseForSingleRun): the panel chain from the EDID Discovered
  // notification and the deferred OpRegion update.
  BOOLEAN PanelEdidNotifyRan;
  BOOLEAN OpRegionNotifyRan;

  // The registers of the video BIOS display-selection calls. Zeroed once
  // before the first call; each call sets only the registers it passes and
  // otherwise starts from what the previous call returned.
  EFI_IA32_REGISTER_SET DisplaySelectRegisters;
};

extern DisplayState gDisplay;
