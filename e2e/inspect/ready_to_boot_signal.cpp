// The boot manager signals the ready-to-boot group just before it starts a
// boot option; the startup script starts none, so the inspection program
// does it, from the shell's application at TPL_APPLICATION. The group's
// notification functions run inside SignalEvent, at their own TPL.
#include "e2e/inspect/inspection.h"
#include "uefi/guids.h"

namespace {

// A notify-signal event needs a function; the group's work is the others'.
VOID EFIAPI ReadyToBootSignalled(EFI_EVENT /*Event*/, VOID* /*Context*/) {}

void PrintLine(const char* Text) {
  TextLine Line;
  WriteSerialLine(Line.Text(Text));
}

}  // namespace

void SignalReadyToBoot() {
  EFI_BOOT_SERVICES* BootServices = gInspection.BootServices;
  EFI_EVENT Event = nullptr;
  const EFI_STATUS Created = BootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ReadyToBootSignalled, nullptr,
                                                         &EFI_EVENT_GROUP_READY_TO_BOOT, &Event);
  if (Created.IsError()) {
    TextLine Line;
    WriteSerialLine(Line.Text("ready-to-boot-signal ").Status(Created));
    return;
  }
  PrintLine("ready-to-boot-signal");
  gInspection.StandIn->TraceFirmwareServices(TRUE);
  IgnoreStatus(BootServices->SignalEvent(Event));
  gInspection.StandIn->TraceFirmwareServices(FALSE);
  IgnoreStatus(BootServices->CloseEvent(Event));
  PrintLine("ready-to-boot-returned");
}
