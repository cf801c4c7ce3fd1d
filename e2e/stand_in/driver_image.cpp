// Where the driver's calls come from on a boot from flash: the image the DXE
// core loads from the driver's firmware file. A notification on the loaded
// image protocol sees each image as the DXE core loads it, before its entry
// point runs, and picks the driver's by the file GUID in its path.
#include "e2e/firmware/firmware_file_path.h"
#include "e2e/stand_in/stand_in.h"
#include "hw/cpu.h"
#include "uefi/loaded_image.h"

namespace {

EFI_EVENT gImageLoaded;
VOID* gRegistration;

VOID EFIAPI ImageLoaded(EFI_EVENT /*Event*/, VOID* /*Context*/) {
  EFI_BOOT_SERVICES* BootServices = gStandIn.BootServices;
  for (;;) {
    EFI_HANDLE Handle = nullptr;
    UINTN Size = sizeof(Handle);
    if (BootServices->LocateHandle(ByRegisterNotify, nullptr, gRegistration, &Size, &Handle).IsError()) return;
    VOID* Interface = nullptr;
    if (BootServices->HandleProtocol(Handle, &EFI_LOADED_IMAGE_PROTOCOL::Guid, &Interface).IsError()) continue;
    const auto* Image = static_cast<const EFI_LOADED_IMAGE_PROTOCOL*>(Interface);
    EFI_GUID Name;
    if (!FirmwareFileName(Image->FilePath, &Name) || Name != gStandIn.Scenario.DriverFileGuid) continue;
    gStandIn.DriverImageLoadTsc = hw::ReadTimeStampCounter();
    gStandIn.DriverImageBase = reinterpret_cast<UINTN>(Image->ImageBase);
    gStandIn.DriverImageSize = static_cast<UINTN>(Image->ImageSize);
    TextLine Entry;
    RecordCall(Entry.Text("event driver image loaded from file ").Guid(Name));
    IgnoreStatus(BootServices->CloseEvent(gImageLoaded));
    return;
  }
}

}  // namespace

bool CalledByDriver(const VOID* ReturnAddress) {
  const UINTN Address = reinterpret_cast<UINTN>(ReturnAddress);
  return Address - gStandIn.DriverImageBase < gStandIn.DriverImageSize;
}

EFI_STATUS WatchForDriverImage() {
  EFI_BOOT_SERVICES* BootServices = gStandIn.BootServices;
  EFI_STATUS Status = BootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, ImageLoaded, nullptr, &gImageLoaded);
  if (Status.IsError()) return Status;
  return BootServices->RegisterProtocolNotify(&EFI_LOADED_IMAGE_PROTOCOL::Guid, gImageLoaded, &gRegistration);
}
