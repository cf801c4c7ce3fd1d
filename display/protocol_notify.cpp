/*
 * Turns a protocol's installation into a callback by way of an event that is remembered even if
 * registering it fails.
 */
#include "display/protocol_notify.h"

#include "core/driver_events.h"
#include "core/module_globals.h"

EFI_STATUS NotifyOnProtocolInstall(const EFI_GUID& Protocol, EFI_EVENT_NOTIFY Notify, VOID** Registration) {
  EFI_EVENT Event = nullptr;
  const EFI_STATUS Created = gModule.BootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Notify, nullptr, &Event);
  if (Created.IsError()) return Created;
  RememberDriverEvent(Event);
  // Instances already installed do not signal the event; a caller must look for those itself.
  return gModule.BootServices->RegisterProtocolNotify(&Protocol, Event, Registration);
}
