#include "boot/ready_to_boot.h"

#include "core/module_globals.h"

VOID EFIAPI ReadyToBootHandler(EFI_EVENT Event, VOID* /*Context*/) {
  // Closed first, so the handler runs once however often the group is
  // signalled. The PCI fix-ups and the battery check are not built yet.
  IgnoreStatus(gModule.BootServices->CloseEvent(Event));
}
