// Release back end of the driver's log: nothing is written. Link-time
// optimisation removes the calls and their texts from the image.
#include "core/debug_log.h"

void LogError(const char*, const char*, ...) {}
void LogWarning(const char*, const char*, ...) {}
void LogInfo(const char*, const char*, ...) {}
