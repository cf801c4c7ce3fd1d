// Release back end of the driver's log: nothing is written. Link-time
// optimisation removes the calls and their texts from the image.
#include "core/debug_log.h"
#include "core/debug_text.h"

void LogError(const char*, const char*, ...) {}
void LogWarning(const char*, const char*, ...) {}
void LogInfo(const char*, const char*, ...) {}
void LogImageIdentity() {}

// The texts of the lines: left empty, and dropped with the calls.
StatusText DebugStatus(EFI_STATUS) { return {}; }
GuidText DebugGuid(const EFI_GUID&) { return {}; }
WidthText DebugWidth(UINT32) { return {}; }
ElementText DebugElement(const VOID*, UINT8) { return {}; }
DevicePathText DebugDevicePath(const EFI_DEVICE_PATH_PROTOCOL*) { return {}; }
