#include "display/edid_discovery.h"

// Discovery and panel identification are not built yet; until then the
// default panel record stays in the NVS area.
void StartPanelEdidDiscovery() {}
