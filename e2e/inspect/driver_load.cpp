// Loads the driver image from the test disk and starts it with the boot
// services the DXE dispatcher uses for a driver, reading the TSC around
// each, with the stand-in tracing the firmware services meanwhile; or hands
// the scenario's firmware volume to the dispatcher itself.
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

// The path of the driver image: the test disk, then the file.
EFI_DEVICE_PATH_PROTOCOL* DriverImagePath(const CHAR16* FileName) {
  EFI_BOOT_SERVICES* BootServices = gInspection.BootServices;
  const EFI_HANDLE Device = TestDisk();
  VOID* Interface = nullptr;
  if (Device == nullptr ||
      BootServices->HandleProtocol(Device, &EFI_DEVICE_PATH_PROTOCOL::Guid, &Interface).IsError()) {
    return nullptr;
  }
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

EFI_STATUS StartImage(EFI_HANDLE Driver) {
  return reinterpret_cast<EFI_IMAGE_START>(gInspection.BootServices->StartImage)(Driver, nullptr, nullptr);
}

// Runs the driver's entry point with ShownHobList in the configuration table.
void StartDriver(EFI_HANDLE Driver, VOID* HobList, VOID* ShownHobList) {
  TextLine Starting;
  WriteSerialLine(Starting.Text("driver-starting"));
  const TracedRun Run = RunWithDriverTraced(HobList, ShownHobList, [&] { return StartImage(Driver); });
  TextLine Line;
  Line.Text("driver-entry ").Status(Run.Status).Text(" tsc-before ").Decimal(Run.TscBefore);
  WriteSerialLine(Line.Text(" tsc-after ").Decimal(Run.TscAfter).Text(" tsc ").Decimal(Run.TscAfter - Run.TscBefore));
}

}  // namespace

EFI_HANDLE TestDisk() {
  VOID* Interface = nullptr;
  if (gInspection.BootServices->HandleProtocol(gInspection.ImageHandle, &EFI_LOADED_IMAGE_PROTOCOL::Guid, &Interface)
          .IsError()) {
    return nullptr;
  }
  return static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(Interface)->DeviceHandle;
}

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

  if (Scenario.DispatchVolume != 0) {
    DispatchDriverVolume(HobList, ShownHobList);
    return;
  }
  const EFI_HANDLE Driver = LoadDriver(Scenario.DriverImage);
  if (Driver != nullptr) StartDriver(Driver, HobList, ShownHobList);
}
