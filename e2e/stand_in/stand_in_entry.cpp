// The stand-in platform's entry point. It reads the boot's scenario, then
// installs the platform components a notebook's firmware would have
// installed before the driver loads, but for one the scenario holds back.
// Once something is installed the image must stay resident, so a later
// failure is reported on the serial port and the inspection program's
// interface is left out, which stops the scenario.
#include "core/boot_status_byte.h"
#include "core/memory.h"
#include "core/platform_components.h"
#include "driver/startup_services.h"
#include "e2e/firmware/serial_lines.h"
#include "e2e/firmware/stand_in_protocol.h"
#include "e2e/firmware/uefi_interfaces.h"
#include "e2e/stand_in/stand_in.h"
#include "hw/cpu.h"

StandInPlatform gStandIn;

namespace {

// The platform's ACPI code reaches the NVS area through a 32-bit operation
// region, so it lives below 4 GiB like a real one.
constexpr UINTN kNvsAreaPages = 1;
constexpr EFI_PHYSICAL_ADDRESS kBelow4GiB = 0xFFFFFFFF;

NVS_AREA_PROTOCOL gNvsAreaProtocol;
RIG_STAND_IN_PROTOCOL gStandInProtocol;

EFI_STATUS InstallNvsArea(EFI_HANDLE* Handle) {
  EFI_PHYSICAL_ADDRESS Address = kBelow4GiB;
  const EFI_STATUS Status =
      gStandIn.BootServices->AllocatePages(AllocateMaxAddress, EfiACPIMemoryNVS, kNvsAreaPages, &Address);
  if (Status.IsError()) return Status;
  gStandIn.NvsArea = reinterpret_cast<UINT8*>(Address);
  gStandIn.NvsAreaSize = kNvsAreaPages * EFI_PAGE_SIZE;
  FillNvsArea(gStandIn.Scenario, gStandIn.NvsArea, gStandIn.NvsAreaSize);
  gNvsAreaProtocol.Area = reinterpret_cast<PLATFORM_NVS_AREA*>(gStandIn.NvsArea);
  return gStandIn.BootServices->InstallProtocolInterface(Handle, &NVS_AREA_PROTOCOL::Guid, EFI_NATIVE_INTERFACE,
                                                         &gNvsAreaProtocol);
}

// A TSC frequency table that another component published before the driver.
EFI_STATUS InstallTscFrequencyTable() {
  VOID* Table = nullptr;
  const EFI_STATUS Status = gStandIn.BootServices->AllocatePool(EfiBootServicesData, sizeof(UINT64), &Table);
  if (Status.IsError()) return Status;
  CopyBytes(Table, &gStandIn.Scenario.TscTableBefore, sizeof(UINT64));
  return gStandIn.BootServices->InstallConfigurationTable(&kTscFrequencyGuid, Table);
}

VOID EFIAPI TraceFirmwareServices(BOOLEAN On) {
  TraceRuntimeServices(On);
  TraceConsole(On);
}

VOID EFIAPI RecordEvent(const char* Text) { RecordBootEvent(Text); }

// A component held back keeps the DXE dispatcher from starting the driver
// until the inspection program has the stand-in install it.
EFI_STATUS EFIAPI InstallHeldBackComponent() {
  if (gStandIn.HeldBackComponent != kRigHeldBackEcAccess) return EFI_NOT_FOUND;
  gStandIn.HeldBackComponent = kRigHeldBackNone;
  return InstallEcAccess(&gStandIn.ComponentHandle);
}

}  // namespace

bool Succeeded(const char* Step, EFI_STATUS Status) {
  if (!Status.IsError()) return true;
  TextLine Line;
  WriteSerialLine(Line.Text("stand-in-failed ").Text(Step).Text(" ").Status(Status));
  return false;
}

EFI_STATUS InstallPanelOutputs() {
  if (gStandIn.Scenario.IgdOpRegionPresent != 0) {
    const EFI_STATUS Status = InstallIgdOpRegion(&gStandIn.ComponentHandle);
    if (Status.IsError()) return Status;
    gStandInProtocol.OpRegion = gStandIn.OpRegion;
    gStandInProtocol.OpRegionSize = gStandIn.OpRegionSize;
  }
  return InstallEdidOutputs();
}

bool InstallComponents(EFI_HANDLE* Handle, bool WithPanelOutputs) {
  const RIG_SCENARIO& Scenario = gStandIn.Scenario;
  if (!Succeeded("NvsAreaProtocol", InstallNvsArea(Handle))) return false;
  if (Scenario.HeldBackComponent != kRigHeldBackEcAccess && !Succeeded("EcAccessProtocol", InstallEcAccess(Handle))) {
    return false;
  }
  if (!Succeeded("PanelPlatformProtocol", InstallPanelPlatform(Handle))) return false;
  if (Scenario.PowerCyclePresent != 0 && !Succeeded("PowerCycleProtocol", InstallPowerCycle(Handle))) return false;
  if (WithPanelOutputs && !Succeeded("PanelOutputs", InstallPanelOutputs())) return false;
  if (!Succeeded("PcdProtocols", ReplacePcdProtocols())) return false;
  if (!Succeeded("RuntimeServices", HookRuntimeServices())) return false;
  if (Scenario.TscTableBefore != 0 && !Succeeded("TscFrequencyTable", InstallTscFrequencyTable())) return false;
  return true;
}

bool PublishStandInProtocol() {
  // The driver writes this byte on every boot; a value it never writes
  // shows whether it did.
  hw::IoWrite8(kCmosIndexPort, kCmosBootStatusByte);
  hw::IoWrite8(kCmosDataPort, gStandIn.Scenario.CmosBootStatusBefore);

  gStandInProtocol.EcRegisters = gStandIn.EcRegisters;
  gStandInProtocol.PcdTokens = gStandIn.Scenario.PcdTokens;
  gStandInProtocol.PcdTokenCount = gStandIn.Scenario.PcdTokenCount;
  gStandInProtocol.NvsAreaSize = gStandIn.NvsAreaSize;
  gStandInProtocol.OpRegion = gStandIn.OpRegion;
  gStandInProtocol.OpRegionSize = gStandIn.OpRegionSize;
  gStandInProtocol.TscTableAtStart = gStandIn.TscTableAtStart;
  gStandInProtocol.TraceFirmwareServices = TraceFirmwareServices;
  gStandInProtocol.WriteTrace = WriteTrace;
  gStandInProtocol.InstallHeldBackComponent = InstallHeldBackComponent;
  gStandInProtocol.RecordEvent = RecordEvent;
  const EFI_STATUS Installed = gStandIn.BootServices->InstallProtocolInterface(
      &gStandIn.ComponentHandle, &RIG_STAND_IN_PROTOCOL::Guid, EFI_NATIVE_INTERFACE, &gStandInProtocol);
  return Succeeded("RigStandInProtocol", Installed);
}

VOID UpdateTableCrc(EFI_TABLE_HEADER* Header) {
  auto CalculateCrc32 = reinterpret_cast<EFI_CALCULATE_CRC32>(gStandIn.BootServices->CalculateCrc32);
  UINT32 Crc = 0;
  Header->CRC32 = 0;
  IgnoreStatus(CalculateCrc32(Header, Header->HeaderSize, &Crc));
  Header->CRC32 = Crc;
}

extern "C" EFI_STATUS EFIAPI StandInEntry(EFI_HANDLE /*ImageHandle*/, EFI_SYSTEM_TABLE* SystemTable) {
  gStandIn.SystemTable = SystemTable;
  gStandIn.BootServices = SystemTable->BootServices;
  gStandIn.RuntimeServices = SystemTable->RuntimeServices;
  OpenSerialLines(gStandIn.BootServices);

  const EFI_STATUS Status = ReadRigScenario(gStandIn.RuntimeServices, &gStandIn.Scenario);
  if (!Succeeded("RigScenario", Status)) return Status;
  CopyBytes(gStandIn.EcRegisters, gStandIn.Scenario.EcRegisters, sizeof(gStandIn.EcRegisters));

  gStandIn.HeldBackComponent = gStandIn.Scenario.HeldBackComponent;
  if (!InstallComponents(&gStandIn.ComponentHandle, true) || !PublishStandInProtocol()) return EFI_SUCCESS;
  TextLine Line;
  WriteSerialLine(Line.Text("stand-in-ready"));
  return EFI_SUCCESS;
}
