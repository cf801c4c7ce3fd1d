// The moments of a boot from flash, recorded in the trace where they fall
// among the driver's calls: end-of-DXE, when the boot manager has connected
// the root bridges and the graphics driver brings the panel's outputs; DXE
// SMM ready-to-lock; the boot manager's ready-to-boot signal. The driver's
// ready-to-boot handler is bracketed by two events of the same group and TPL,
// created right before and right after the driver's: the firmware notifies
// the events of a group next to each other in the order of their creation or
// in the reverse order (OVMF: the reverse), so the first of the two to run
// marks the start and the second the end. Serial lines can be written from
// the signal on, since the boot manager has connected the consoles by then.
#include "e2e/firmware/pci_functions.h"
#include "e2e/firmware/serial_lines.h"
#include "e2e/stand_in/stand_in.h"
#include "hw/cpu.h"
#include "uefi/dxe_smm_ready_to_lock.h"
#include "uefi/guids.h"

namespace {

constexpr EFI_GUID EFI_END_OF_DXE_EVENT_GROUP_GUID = {
    0x02CE967A, 0xDD7E, 0x4FFC, {0x9E, 0xE7, 0x81, 0x0C, 0xF0, 0x47, 0x08, 0x80}};

using CreateEventExFunction = decltype(EFI_BOOT_SERVICES::CreateEventEx);

CreateEventExFunction gFirmwareCreateEventEx;
UINT64 gDriverRegistrationTsc;
UINT64 gReadyToBootTsc;
UINTN gBracketsRun;

void WriteTsc(const char* Record, UINT64 Ticks) {
  TextLine Line;
  WriteSerialLine(Line.Text(Record).Text(" tsc ").Decimal(Ticks));
}

VOID EFIAPI EndOfDxe(EFI_EVENT Event, VOID* /*Context*/) {
  IgnoreStatus(gStandIn.BootServices->CloseEvent(Event));
  RecordBootEvent("end-of-DXE");
  if (gStandIn.Scenario.PanelOutputsAtEndOfDxe != 0) Succeeded("PanelOutputs", InstallPanelOutputs());
}

VOID EFIAPI DxeSmmReadyToLock(EFI_EVENT Event, VOID* /*Context*/) {
  VOID* Interface = nullptr;
  if (gStandIn.BootServices->LocateProtocol(&EFI_DXE_SMM_READY_TO_LOCK_PROTOCOL::Guid, nullptr, &Interface)
          .IsError()) {
    return;
  }
  IgnoreStatus(gStandIn.BootServices->CloseEvent(Event));
  RecordBootEvent("DXE SMM ready-to-lock installed");
}

void ReadyToBootSignalled() {
  EFI_BOOT_SERVICES* BootServices = gStandIn.BootServices;
  OpenSerialLines(BootServices);
  WriteTsc("driver-entry load-to-registration", gDriverRegistrationTsc - gStandIn.DriverImageLoadTsc);
  PrintPciFunctions(BootServices, "pci-io-before");
  PrintDgpuSubsystemIds("dgpu-subsystem-before");
  TextLine Line;
  WriteSerialLine(Line.Text("ready-to-boot-signal"));
  RecordBootEvent("ready-to-boot");
  TraceConsole(TRUE);
  gReadyToBootTsc = hw::ReadTimeStampCounter();
}

void DriverHandlerReturned() {
  const UINT64 Ticks = hw::ReadTimeStampCounter() - gReadyToBootTsc;
  TraceConsole(FALSE);
  RecordBootEvent("ready-to-boot handler returned");
  TextLine Line;
  WriteSerialLine(Line.Text("ready-to-boot-returned"));
  WriteTsc("ready-to-boot-handler", Ticks);
}

VOID EFIAPI ReadyToBootBracket(EFI_EVENT Event, VOID* /*Context*/) {
  IgnoreStatus(gStandIn.BootServices->CloseEvent(Event));
  if (gBracketsRun++ == 0) {
    ReadyToBootSignalled();
  } else {
    DriverHandlerReturned();
  }
}

EFI_STATUS CreateBracket(EFI_TPL NotifyTpl) {
  EFI_EVENT Event = nullptr;
  return gFirmwareCreateEventEx(EVT_NOTIFY_SIGNAL, NotifyTpl, ReadyToBootBracket, nullptr,
                                &EFI_EVENT_GROUP_READY_TO_BOOT, &Event);
}

// Forwards every call; the driver's registration for ready-to-boot, the last
// step of its entry point, gets the two brackets created around it, and the
// firmware's function goes back in place.
EFI_STATUS EFIAPI CreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                const VOID* NotifyContext, const EFI_GUID* EventGroup, EFI_EVENT* Event) {
  const bool DriverReadyToBoot = CalledByDriver(__builtin_return_address(0)) && EventGroup != nullptr &&
                                 *EventGroup == EFI_EVENT_GROUP_READY_TO_BOOT;
  if (DriverReadyToBoot) Succeeded("ReadyToBootBracket", CreateBracket(NotifyTpl));
  const EFI_STATUS Status = gFirmwareCreateEventEx(Type, NotifyTpl, NotifyFunction, NotifyContext, EventGroup, Event);
  if (!DriverReadyToBoot) return Status;
  gDriverRegistrationTsc = hw::ReadTimeStampCounter();
  Succeeded("ReadyToBootBracket", CreateBracket(NotifyTpl));
  EFI_BOOT_SERVICES* BootServices = gStandIn.BootServices;
  BootServices->CreateEventEx = gFirmwareCreateEventEx;
  UpdateTableCrc(&BootServices->Hdr);
  return Status;
}

}  // namespace

EFI_STATUS WatchBootEvents() {
  EFI_BOOT_SERVICES* BootServices = gStandIn.BootServices;
  EFI_EVENT EndOfDxeEvent = nullptr;
  EFI_STATUS Status = BootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, EndOfDxe, nullptr,
                                                  &EFI_END_OF_DXE_EVENT_GROUP_GUID, &EndOfDxeEvent);
  EFI_EVENT ReadyToLock = nullptr;
  if (!Status.IsError()) {
    Status = BootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, DxeSmmReadyToLock, nullptr, &ReadyToLock);
  }
  VOID* Registration = nullptr;
  if (!Status.IsError()) {
    Status = BootServices->RegisterProtocolNotify(&EFI_DXE_SMM_READY_TO_LOCK_PROTOCOL::Guid, ReadyToLock,
                                                  &Registration);
  }
  if (Status.IsError()) return Status;
  gFirmwareCreateEventEx = BootServices->CreateEventEx;
  BootServices->CreateEventEx = CreateEventEx;
  UpdateTableCrc(&BootServices->Hdr);
  return EFI_SUCCESS;
}
