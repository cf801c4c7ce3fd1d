// Panel EDID discovery: finds the EDID Discovered instance on the built-in
// panel's video output, now or when a graphics driver installs it later,
// and hands it to panel identification.
#pragma once

#include "display/panel_identification.h"
#include "uefi/boot_services.h"
#include "uefi/device_path.h"
#include "uefi/edid_discovered.h"

// A video output's device path runs to a few dozen bytes per instance; no
// walk goes further than this into a path another driver handed over, so a
// path that never reaches its end node within it is refused.
constexpr UINTN kMaxOutputDevicePathSize = 1024;

// Whether a display output's _ADR names the built-in panel.
bool IsPanelOutputAddress(UINT32 Adr);

// Called once by the main sequence.
void StartPanelEdidDiscovery();
VOID EFIAPI OnEdidDiscoveredNotify(EFI_EVENT Event, VOID* Context);
// EFI_SUCCESS with *Edid set to Handle's EDID Discovered interface when
// DevicePath carries a panel output node; EFI_NOT_FOUND otherwise, and for a
// NULL or malformed path.
EFI_STATUS FindPanelEdid(EFI_HANDLE Handle, const EFI_DEVICE_PATH_PROTOCOL* DevicePath,
                         EFI_EDID_DISCOVERED_PROTOCOL** Edid);
EFI_STATUS HandlePanelEdid(const PANEL_EDID_DESCRIPTOR* Found);
