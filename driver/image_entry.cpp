// The image entry point: the DXE dispatcher calls it once.
#include "core/boot_pool.h"
#include "core/debug_log.h"
#include "core/debug_text.h"
#include "core/driver_events.h"
#include "core/memory.h"
#include "core/module_globals.h"
#include "driver/driver_main.h"
#include "driver/startup_services.h"
#include "s3/boot_script_table.h"
#include "uefi/guids.h"

namespace {

void PublishTscFrequency() {
  const VOID* Existing;
  if (!FindConfigurationTable(&kTscFrequencyGuid, &Existing).IsError()) {
    LogInfo("tsc", "frequency table present already: left as found, nothing measured");
    return;
  }

  VOID* Buffer = nullptr;
  const EFI_STATUS Allocated = gModule.BootServices->AllocatePool(EfiBootServicesData, sizeof(UINT64), &Buffer);
  if (Allocated.IsError()) {
    LogWarning("tsc", "no pool for the frequency table (%s): not published", DebugStatus(Allocated).Text);
    return;
  }
  UINT64 Frequency;
  // With a PM timer that does not count there is nothing to publish; other
  // components then measure the TSC for themselves.
  if (MeasureTscFrequency(&Frequency).IsError()) {
    FreeBootPool(Buffer);
    return;
  }
  CopyBytes(Buffer, &Frequency, sizeof(Frequency));
  // Once installed, the buffer belongs to the configuration table; one the
  // firmware would not take is the driver's to free.
  const EFI_STATUS Installed = gModule.BootServices->InstallConfigurationTable(&kTscFrequencyGuid, Buffer);
  if (Installed.IsError()) {
    LogWarning("tsc", "frequency table not installed: %s", DebugStatus(Installed).Text);
    FreeBootPool(Buffer);
    return;
  }
  LogInfo("tsc", "frequency table installed: %llXh TSC ticks per second", Frequency);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI DriverImageEntry(EFI_HANDLE /*ImageHandle*/, EFI_SYSTEM_TABLE* SystemTable) {
  gModule.SystemTable = SystemTable;
  gModule.BootServices = SystemTable->BootServices;
  gModule.RuntimeServices = SystemTable->RuntimeServices;
  LogImageIdentity();

  PublishTscFrequency();
  IgnoreStatus(FindConfigurationTable(&EFI_HOB_LIST_GUID, &gModule.HobList));
  IgnoreStatus(InitBootScriptTable());

  const EFI_STATUS Status = DriverMain();
  // An error return unloads the image; nothing may keep pointing into it,
  // and no other module may take its boot script table for one that this
  // image locks and saves. The resume entries the panel chain appended go
  // with the table, while what it wrote to the NVS area, the OpRegion and
  // the GPU stays: the next S3 resume does not restore the panel's GPU
  // registers.
  if (Status.IsError()) {
    CloseDriverEvents();
    WithdrawBootScriptTable();
    LogError("entry", "returns %s: the image is unloaded", DebugStatus(Status).Text);
  } else {
    LogInfo("entry", "returns %s: the driver stays resident", DebugStatus(Status).Text);
  }
  return Status;
}
