// The S3 boot script table's module-wide values, shared by the table
// (s3/boot_script_table.cpp) and its SMRAM half (s3/smram_mirror.cpp). They
// are set by the table initialisation during the image entry and changed
// afterwards only by the table's own notifications.
#pragma once

#include "s3/boot_script_format.h"
#include "uefi/pcd_protocol.h"
#include "uefi/smm_system_table.h"

struct S3State {
  // The control block every table operation acts on; null when the
  // initialisation found none and could not create one.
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
};

extern S3State gS3;
