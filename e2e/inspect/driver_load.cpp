// Loads the driver image from the test disk and starts it with the boot
// services the DXE dispatcher uses for a driver, reading the TSC around
// each, with the stand-in tracing the firmware services meanwhile.
#include "core/memory.h"
#include "e2e/firmware/uefi_interfaces.h"
#include "e2e/inspect/inspection.h"
#include "hw/cpu.h"
#include "uefi/guids.h"
#include "uefi/hob.h"

namespace {

UINTN Ucs2Length(const CHAR16* Text) {
  UINTN Length = 0;
  while (Text[Length] != 0) ++Length;
  return Length;
}

// The path of the driver image: the device the inspection program itself
// was loaded from, then the file.
EFI_DEVICE_PATH_PROTOCOL* DriverImagePath(const CHAR16* FileName) {
  EFI_BOOT_SERVICES* BootServices = gInspection.BootServices;
  VOID* Interface = nullptr;
  if (BootServices->HandleProtocol(gInspection.ImageHandle, &EFI_LOADED_IMAGE_PROTOCOL::Guid, &Interface).IsError()) {
    return nullptr;
  }
  const EFI_HANDLE Device = static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(Interface)->DeviceHandle;
  if (BootServices->HandleProtocol(Device, &EFI_DEVICE_PATH_PROTOCOL::Guid, &Interface).IsError()) return nullptr;
  const auto* DevicePath = static_cast<const UINT8*>(Interface);

  UINTN DeviceBytes = 0;
  while (reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(DevicePath + DeviceBytes)->Type != END_DEVICE_PATH_TYPE) {
    DeviceBytes += DevicePathNodeLength(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(DevicePath + DeviceBytes));
  }
  const UINTN NameBytes = (Ucs2Length(FileName) + 1) * sizeof(CHAR16);
  const UINTN FileNodeBytes = sizeof(EFI_DEVICE_PATH_PROTOCOL) + NameBytes;

  VOID* Buffer = nullptr;
  if (BootServices->AllocatePool(EfiBootServicesData, DeviceBytes + FileNodeBytes + kEndDevicePathNodeLength, &Buffer)
          .IsError()) {
    return nullptr;
  }
  auto* Path = static_cast<UINT8*>(Buffer);
  CopyBytes(Path, DevicePath, DeviceBytes);
  const EFI_DEVICE_PATH_PROTOCOL FileNode = {
      MEDIA_DEVICE_PATH,
      MEDIA_FILEPATH_DP,
      {static_cast<UINT8>(FileNodeBytes), static_cast<UINT8>(FileNodeBytes >> 8)}};
  CopyBytes(Path + DeviceBytes, &FileNode, sizeof(FileNode));
  CopyBytes(Path + DeviceBytes + sizeof(FileNode), FileName, NameBytes);
  const EFI_DEVICE_PATH_PROTOCOL End = {
      END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {kEndDevicePathNodeLength, 0}};
  CopyBytes(Path + DeviceBytes + FileNodeBytes, &End, sizeof(End));
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(Path);
}

// The driver reads the boot mode from the PHIT HOB, the first of the HOB
// list. To show it another boot mode without touching the memory PEI handed
// over, the list is copied, the copy's boot mode changed, and the copy put
// in the HOB list's configuration table entry for the driver's entry point.
// The driver keeps its pointer for the whole boot, so the copy is never
// freed. The list is measured by walking it: the PHIT's EfiEndOfHobList
// still names the end of the list where PEI built it, not of the copy in
// the configuration table.
VOID* HobListShowingBootMode(VOID* HobList, EFI_BOOT_MODE BootMode) {
  const auto* Bytes = static_cast<const UINT8*>(HobList);
  UINTN Size = 0;
  for (;;) {
    const auto* Header = reinterpret_cast<const EFI_HOB_GENERIC_HEADER*>(Bytes + Size);
    if (Header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) break;
    if (Header->HobLength < sizeof(EFI_HOB_GENERIC_HEADER)) return nullptr;
    Size += Header->HobLength;
  }
  Size += sizeof(EFI_HOB_GENERIC_HEADER);

  VOID* Copy = nullptr;
  if (gInspection.BootServices->AllocatePool(EfiBootServicesData, Size, &Copy).IsError()) return nullptr;
  CopyBytes(Copy, HobList, Size);
  static_cast<EFI_HOB_HANDOFF_INFO_TABLE*>(Copy)->BootMode = BootMode;
  return Copy;
}

const EFI_HOB_HANDOFF_INFO_TABLE* Handoff(VOID* HobList) {
  return static_cast<const EFI_HOB_HANDOFF_INFO_TABLE*>(HobList);
}

// The driver image, loaded from the test disk; null when it did not load.
EFI_HANDLE LoadDriver(const CHAR16* FileName) {
  EFI_BOOT_SERVICES* BootServices = gInspection.BootServices;
  EFI_DEVICE_PATH_PROTOCOL* Path = DriverImagePath(FileName);
  EFI_HANDLE Driver = nullptr;
  const UINT64 Before = hw::ReadTimeStampCounter();
  const EFI_STATUS Status = reinterpret_cast<EFI_IMAGE_LOAD>(BootServices->LoadImage)(FALSE, gInspection.ImageHandle,
                                                                                      Path, nullptr, 0, &Driver);
  const UINT64 After = hw::ReadTimeStampCounter();

  TextLine Line;
  Line.Text("driver-load ").Ucs2(FileName).Text(" ").Status(Status).Text(" tsc ").Decimal(After - Before);
  VOID* Interface = nullptr;
  if (!Status.IsError() &&
      !BootServices->HandleProtocol(Driver, &EFI_LOADED_IMAGE_PROTOCOL::Guid, &Interface).IsError()) {
    const auto* Image = static_cast<const EFI_LOADED_IMAGE_PROTOCOL*>(Interface);
    Line.Text(" base ").Hex(reinterpret_cast<UINTN>(Image->ImageBase)).Text(" size ").Hex(Image->ImageSize);
  }
  WriteSerialLine(Line);
  return Status.IsError() ? nullptr : Driver;
}

// Runs the driver's entry point with ShownHobList in the configuration table.
void StartDriver(EFI_HANDLE Driver, VOID* HobList, VOID* ShownHobList) {
  EFI_BOOT_SERVICES* BootServices = gInspection.BootServices;
  if (ShownHobList != HobList) IgnoreStatus(BootServices->InstallConfigurationTable(&EFI_HOB_LIST_GUID, ShownHobList));
  TextLine Starting;
  WriteSerialLine(Starting.Text("driver-starting"));

  gInspection.StandIn->TraceFirmwareServices(TRUE);
  const UINT64 Before = hw::ReadTimeStampCounter();
  const EFI_STATUS Status = reinterpret_cast<EFI_IMAGE_START>(BootServices->StartImage)(Driver, nullptr, nullptr);
  const UINT64 After = hw::ReadTimeStampCounter();
  gInspection.StandIn->TraceFirmwareServices(FALSE);

  if (ShownHobList != HobList) IgnoreStatus(BootServices->InstallConfigurationTable(&EFI_HOB_LIST_GUID, HobList));
  TextLine Line;
  Line.Text("driver-entry ").Status(Status).Text(" tsc-before ").Decimal(Before).Text(" tsc-after ").Decimal(After);
  WriteSerialLine(Line.Text(" tsc ").Decimal(After - Before));
}

}  // namespace

void LoadAndStartDriver() {
  const RIG_SCENARIO& Scenario = gInspection.Scenario;
  VOID* HobList = FindTable(EFI_HOB_LIST_GUID);
  TextLine BootMode;
  BootMode.Text("boot-mode firmware ");
  if (HobList == nullptr) {
    WriteSerialLine(BootMode.Text("no-hob-list"));
    return;
  }
  BootMode.Hex(Handoff(HobList)->BootMode);

  VOID* ShownHobList = HobList;
  if (Scenario.BootMode != kFirmwareBootMode) {
    ShownHobList = HobListShowingBootMode(HobList, Scenario.BootMode);
    BootMode.Text(" shown ");
    if (ShownHobList == nullptr) {
      // A scenario whose boot mode could not be arranged would test nothing.
      WriteSerialLine(BootMode.Text("none"));
      return;
    }
    BootMode.Hex(Handoff(ShownHobList)->BootMode);
  }
  WriteSerialLine(BootMode);

  const EFI_HANDLE Driver = LoadDriver(Scenario.DriverImage);
  if (Driver != nullptr) StartDriver(Driver, HobList, ShownHobList);
}
