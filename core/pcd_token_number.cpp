/*
 * Caches the located protocol in gModule; a failed lookup leaves null, so the next call retries.
 */
#include "core/pcd_token_number.h"

#include "core/locate_interface.h"
#include "core/module_globals.h"

PCD_TOKEN_NUMBER_PROTOCOL* PcdTokenNumber() {
  if (gModule.PcdTokenNumber == nullptr) {
    gModule.PcdTokenNumber = static_cast<PCD_TOKEN_NUMBER_PROTOCOL*>(LocateInterface(PCD_TOKEN_NUMBER_PROTOCOL::Guid));
  }
  return gModule.PcdTokenNumber;
}
