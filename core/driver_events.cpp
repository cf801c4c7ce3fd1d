/*
 * Keeps the driver's events in a fixed array in gModule so that one call can close them all.
 */
#include "core/driver_events.h"

#include "core/module_globals.h"

void RememberDriverEvent(EFI_EVENT Event) {
  if (Event == nullptr || gModule.DriverEventCount == ModuleGlobals::kMaxDriverEvents) return;
  gModule.DriverEvents[gModule.DriverEventCount++] = Event;
}

bool CloseForSingleRun(EFI_EVENT Event, BOOLEAN* Ran) {
  IgnoreStatus(gModule.BootServices->CloseEvent(Event));
  if (*Ran) return false;
  *Ran = TRUE;
  return true;
}

void CloseDriverEvents() {
  for (UINTN i = 0; i < gModule.DriverEventCount; ++i) {
    IgnoreStatus(gModule.BootServices->CloseEvent(gModule.DriverEvents[i]));
  }
  // With the count back at zero, a second call closes nothing twice.
  gModule.DriverEventCount = 0;
}
