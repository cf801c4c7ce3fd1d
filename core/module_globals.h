// Module-wide values. They are written by the image entry and the main
// sequence before any notification of this driver can run, and only read
// afterwards.
#pragma once

#include "core/platform_components.h"
#include "s3/boot_script_format.h"
#include "uefi/legacy_bios.h"
#include "uefi/pcd_protocol.h"
#include "uefi/smm_system_table.h"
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

  // The CSM's Legacy BIOS protocol, located by HandlePanelEdid; the video
  // BIOS is called through it.
  EFI_LEGACY_BIOS_PROTOCOL* LegacyBiosInterface;

  // The key of the EDID Discovered notification, registered when the panel
  // was not found at start.
  VOID* EdidNotifyRegistration;

  // Events whose notify functions lie in this image; closed again if the
  // entry point fails and the image is unloaded.
  static constexpr UINTN kMaxDriverEvents = 8;
  EFI_EVENT DriverEvents[kMaxDriverEvents];
  UINTN DriverEventCount;

  // The S3 boot script control block every table operation acts on; null
  // when the initialisation found none and could not create one.
  BOOT_SCRIPT_CONTROL* CurrentControl;
  EFI_PCD_PROTOCOL* Pcd;  // located on first use
  // The SMRAM copy of the control block, where the table code runs in
  // SMRAM; CurrentControl becomes it at SMM ready-to-lock.
  BOOT_SCRIPT_CONTROL* SmmControl;

  // What the table initialisation created for every module of the platform
  // (null when it found the control block or the copy), whether the PCD
  // entry published it, and the SMM notifications registered into this
  // image: a failing entry withdraws them, since the image is unloaded.
  BOOT_SCRIPT_CONTROL* CreatedControl;
  BOOLEAN CreatedControlPublished;
  BOOT_SCRIPT_CONTROL* CreatedSmmControl;
  BOOLEAN CreatedSmmControlPublished;
  EFI_SMM_SYSTEM_TABLE2* Smst;
  struct SmmNotificationRegistration {
    const EFI_GUID* Protocol;
    VOID* Registration;
  };
  static constexpr UINTN kMaxSmmNotifications = 3;
  SmmNotificationRegistration SmmNotifications[kMaxSmmNotifications];
  UINTN SmmNotificationCount;

  // Set by the notifications that do their work once, as the work starts
  // (CloseForSingleRun): the panel chain from the EDID Discovered
  // notification, the deferred OpRegion update and the ready-to-boot handler.
  BOOLEAN PanelEdidNotifyRan;
  BOOLEAN OpRegionNotifyRan;
  BOOLEAN ReadyToBootHandled;

  // The PCH series once DetectPchSeries has found it (1 or 2); any other
  // value, the zero of a fresh image included, means not known yet.
  UINT8 PchSeries;

  // The registers of the video BIOS display-selection calls. Zeroed once
  // before the first call; each call sets only the registers it passes and
  // otherwise starts from what the previous call returned.
  EFI_IA32_REGISTER_SET DisplaySelectRegisters;

  // The debug image's UART was found absent or stuck (hw/debug_uart.h): no
  // more is sent to it this boot. The release image never sets it.
  BOOLEAN DebugUartSilenced;
};

extern ModuleGlobals gModule;
