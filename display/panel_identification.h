// Panel identification: checks the panel's EDID, puts the built-in copy in
// its place for the known panels, and publishes the EDID, the panel record
// and the panel's width in the NVS area for the ACPI code and the OpRegion.
#pragma once

#include "uefi/edid_discovered.h"
#include "uefi/status.h"

// What identification reads: SizeOfEdid and the Edid pointer, in the layout
// of EFI_EDID_DISCOVERED_PROTOCOL; either a graphics driver's instance or a
// descriptor of the block read through the video BIOS.
using PANEL_EDID_DESCRIPTOR = EFI_EDID_DISCOVERED_PROTOCOL;

// EFI_UNSUPPORTED for an EDID that fails validation (nothing is written
// then); EFI_SUCCESS without an integrated GPU; otherwise the status of
// StartOpRegionUpdate.
EFI_STATUS IdentifyPanel(const PANEL_EDID_DESCRIPTOR* Descriptor);
// Validates the base block and writes PanelEdid: the built-in copy for a
// known panel, else the panel's own. EFI_SUCCESS or EFI_UNSUPPORTED.
EFI_STATUS OverridePanelEdid(const PANEL_EDID_DESCRIPTOR* Descriptor);
// Writes PanelRecord and PanelIndex for the panel class of PanelEdid and
// returns the index.
UINT8 SelectPanelRecord();
