#include "driver/startup_services.h"

#include "boot/ready_to_boot.h"
#include "core/debug_log.h"
#include "core/debug_text.h"
#include "core/driver_events.h"
#include "core/module_globals.h"
#include "hw/board_profile.h"
#include "hw/cpu.h"
#include "uefi/guids.h"

// Table is nulled first, so a caller that ignores EFI_NOT_FOUND, as the image entry does for
// HobList, is left with null.
EFI_STATUS FindConfigurationTable(const EFI_GUID* Guid, const VOID** Table) {
  *Table = nullptr;
  const EFI_SYSTEM_TABLE* SystemTable = gModule.SystemTable;
  for (UINTN i = 0; i < SystemTable->NumberOfTableEntries; ++i) {
    if (SystemTable->ConfigurationTable[i].VendorGuid == *Guid) {
      *Table = SystemTable->ConfigurationTable[i].VendorTable;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS MeasureTscFrequency(UINT64* TicksPerSecond) {
  // A port that reads FFFFFFFFh makes Target DFAh; the difference then stays at DFBh with bit 23
  // clear, and only the TSC limit ends the loop.
  const UINT32 Target = hw::IoRead32(board::kAcpiPmTimerPort) + kPmTimerTicksPerMillisecond;
  const UINT64 Start = hw::ReadTimeStampCounter();
  // The counter is 24 bits wide: bit 23 of the difference turns set once the
  // reading has passed Target, also when the count wrapped past FFFFFFh.
  while (((Target - hw::IoRead32(board::kAcpiPmTimerPort)) & (1u << 23)) == 0) {
    if (hw::ReadTimeStampCounter() - Start > kPmTimerWaitLimitTscTicks) {
      LogError("tsc", "PM timer at port %Xh did not pass %Xh within %llXh TSC ticks: not measured",
               board::kAcpiPmTimerPort, Target, kPmTimerWaitLimitTscTicks);
      return EFI_TIMEOUT;
    }
    hw::CpuPause();
  }
  // About 1 ms has passed by now, so a difference of 2,400,000 ticks gives 2,400,000,000 per
  // second.
  const UINT64 End = hw::ReadTimeStampCounter();
  *TicksPerSecond = (End - Start) * 1000;
  return EFI_SUCCESS;
}

EFI_STATUS RegisterReadyToBootHandler(EFI_EVENT* Event) {
  const UINT32 Revision = gModule.SystemTable->Hdr.Revision;
  if (Revision < EFI_2_00_SYSTEM_TABLE_REVISION) {
    LogWarning("main", "system table revision %Xh below 2.0: no ready-to-boot handler", Revision);
    return EFI_UNSUPPORTED;
  }
  const EFI_STATUS Status = gModule.BootServices->CreateEventEx(
      EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ReadyToBootHandler, nullptr, &EFI_EVENT_GROUP_READY_TO_BOOT, Event);
  if (Status.IsError()) {
    LogError("main", "ready-to-boot handler not registered: CreateEventEx %s", DebugStatus(Status).Text);
    return Status;
  }
  RememberDriverEvent(*Event);
  LogInfo("main", "ready-to-boot handler registered");
  return Status;
}
