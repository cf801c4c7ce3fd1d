// The module-wide values every subsystem reads: the UEFI tables, the HOB
// list and the platform components. They are written by the image entry and
// the main sequence before any notification of this driver can run, and only
// read afterwards. A subsystem's own values live in its folder, in
// <folder>/<folder>_state.h.
#pragma once

#include "core/platform_components.h"
#include "uefi/system_table.h"

struct ModuleGlobals {
  // Stored once by the image entry.
  EFI_SYSTEM_TABLE* SystemTable;
  EFI_BOOT_SERVICES* BootServices;
  EFI_RUNTIME_SERVICES* RuntimeServices;
  const VOID* HobList;

  // Platform components, located by the main sequence.
  PLATFORM_NVS_AREA* PlatformNvsArea;
  EC_ACCESS_PROTOCOL* Ec;
  PANEL_PLATFORM_PROTOCOL* PanelPlatform;
  PCD_TOKEN_NUMBER_PROTOCOL* PcdTokenNumber;  // located on first use

  // Events whose notify functions lie in this image; closed again if the
  // entry point fails and the image is unloaded.
  static constexpr UINTN kMaxDriverEvents = 8;
  EFI_EVENT DriverEvents[kMaxDriverEvents];
  UINTN DriverEventCount;
};

extern ModuleGlobals gModule;
