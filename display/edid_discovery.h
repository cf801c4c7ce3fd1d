// Panel EDID discovery: finds the built-in panel's EDID and hands it to
// panel identification.
#pragma once

void StartPanelEdidDiscovery();
