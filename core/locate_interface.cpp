/*
 * Folds LocateProtocol's status and output into one pointer, null on any error.
 */
#include "core/locate_interface.h"

#include "core/module_globals.h"

VOID* LocateInterface(const EFI_GUID& Protocol) {
  VOID* Interface = nullptr;
  if (gModule.BootServices->LocateProtocol(&Protocol, nullptr, &Interface).IsError()) return nullptr;
  return Interface;
}
