// The driver as a firmware engineer delivers it: its firmware file in a
// firmware volume that the DXE core takes in through ProcessFirmwareVolume,
// and the DXE dispatcher deciding from the file's dependency expression
// whether to start it. Which image started shows in the loaded image list:
// the DXE core loads a file of a volume with the volume's handle as the
// image's device and the file's name GUID as its path. A driver whose entry
// point returns an error is unloaded again, so an image found there also
// returned success.
#include "e2e/firmware/dxe_services.h"
#include "e2e/firmware/firmware_file_path.h"
#include "e2e/firmware/uefi_interfaces.h"
#include "e2e/inspect/inspection.h"
#include "uefi/device_path.h"

namespace {

struct FirmwareVolume {
  VOID* Base;
  UINTN Size;
};

EFI_DXE_SERVICES* FindDxeServices() {
  auto* Table = static_cast<EFI_DXE_SERVICES*>(FindTable(DXE_SERVICES_TABLE_GUID));
  if (Table == nullptr || Table->Hdr.Signature != EFI_DXE_SERVICES::kSignature) return nullptr;
  return Table;
}

EFI_STATUS ReadAt(EFI_FILE_PROTOCOL* File, UINT64 Position, UINTN Size, VOID* Buffer) {
  EFI_STATUS Status = File->SetPosition(File, Position);
  if (Status.IsError()) return Status;
  UINTN Read = Size;
  Status = File->Read(File, &Read, Buffer);
  if (!Status.IsError() && Read != Size) return EFI_LOAD_ERROR;
  return Status;
}

// The volume's bytes in pages at the alignment its attributes ask for. The
// DXE core reads its files from there for the rest of the boot, so the
// pages are never freed.
EFI_STATUS CopyIntoPages(EFI_FILE_PROTOCOL* File, UINTN Size, FirmwareVolume* Volume, UINTN* Alignment) {
  EFI_FIRMWARE_VOLUME_HEADER Header;
  if (Size < sizeof(Header)) return EFI_LOAD_ERROR;
  EFI_STATUS Status = ReadAt(File, 0, sizeof(Header), &Header);
  if (Status.IsError()) return Status;
  if (Header.Signature != EFI_FVH_SIGNATURE || Header.FvLength != Size) return EFI_LOAD_ERROR;

  *Alignment = static_cast<UINTN>(1) << ((Header.Attributes & EFI_FVB2_ALIGNMENT) >> kFvb2AlignmentShift);
  const UINTN Slack = *Alignment > EFI_PAGE_SIZE ? *Alignment - EFI_PAGE_SIZE : 0;
  const UINTN Pages = (Size + Slack + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE;
  EFI_PHYSICAL_ADDRESS Address = 0;
  Status = gInspection.BootServices->AllocatePages(AllocateAnyPages, EfiBootServicesData, Pages, &Address);
  if (Status.IsError()) return Status;
  const UINTN Base = (static_cast<UINTN>(Address) + *Alignment - 1) & ~(*Alignment - 1);
  Volume->Base = reinterpret_cast<VOID*>(Base);
  Volume->Size = Size;
  return ReadAt(File, 0, Size, Volume->Base);
}

EFI_STATUS ReadVolume(const CHAR16* FileName, FirmwareVolume* Volume, UINTN* Alignment) {
  VOID* Interface = nullptr;
  const EFI_HANDLE Disk = TestDisk();
  if (Disk == nullptr) return EFI_NOT_FOUND;
  EFI_STATUS Status =
      gInspection.BootServices->HandleProtocol(Disk, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::Guid, &Interface);
  if (Status.IsError()) return Status;
  auto* FileSystem = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(Interface);
  EFI_FILE_PROTOCOL* Root = nullptr;
  Status = FileSystem->OpenVolume(FileSystem, &Root);
  if (Status.IsError()) return Status;
  EFI_FILE_PROTOCOL* File = nullptr;
  Status = Root->Open(Root, &File, FileName, EFI_FILE_MODE_READ, 0);
  if (!Status.IsError()) {
    UINT64 Size = 0;
    Status = File->SetPosition(File, kEndOfFilePosition);
    if (!Status.IsError()) Status = File->GetPosition(File, &Size);
    if (!Status.IsError()) Status = CopyIntoPages(File, static_cast<UINTN>(Size), Volume, Alignment);
    IgnoreStatus(File->Close(File));
  }
  IgnoreStatus(Root->Close(Root));
  return Status;
}

// Every image the DXE core loaded from the volume, with the file it came
// from; "none" when there is none.
void PrintImagesFromVolume(EFI_HANDLE VolumeHandle) {
  EFI_BOOT_SERVICES* BootServices = gInspection.BootServices;
  UINTN Count = 0;
  EFI_HANDLE* Handles = nullptr;
  if (BootServices->LocateHandleBuffer(ByProtocol, &EFI_LOADED_IMAGE_PROTOCOL::Guid, nullptr, &Count, &Handles)
          .IsError()) {
    Count = 0;
  }
  UINTN Found = 0;
  for (UINTN Index = 0; Index < Count && VolumeHandle != nullptr; ++Index) {
    VOID* Interface = nullptr;
    if (BootServices->HandleProtocol(Handles[Index], &EFI_LOADED_IMAGE_PROTOCOL::Guid, &Interface).IsError()) continue;
    const auto* Image = static_cast<const EFI_LOADED_IMAGE_PROTOCOL*>(Interface);
    if (Image->DeviceHandle != VolumeHandle) continue;
    ++Found;
    TextLine Line;
    Line.Text("dispatched-image ");
    EFI_GUID Name;
    if (FirmwareFileName(Image->FilePath, &Name)) {
      Line.Text("file ").Guid(Name);
    } else {
      Line.Text("file unnamed");
    }
    WriteSerialLine(
        Line.Text(" base ").Hex(reinterpret_cast<UINTN>(Image->ImageBase)).Text(" size ").Hex(Image->ImageSize));
  }
  if (Handles != nullptr) IgnoreStatus(BootServices->FreePool(Handles));
  if (Found == 0) {
    TextLine Line;
    WriteSerialLine(Line.Text("dispatched-image none"));
  }
}

void DispatchRound(UINTN Round, EFI_DXE_SERVICES* DxeServices, EFI_HANDLE VolumeHandle, VOID* HobList,
                   VOID* ShownHobList) {
  const TracedRun Run = RunWithDriverTraced(HobList, ShownHobList, [&] { return DxeServices->Dispatch(); });
  TextLine Line;
  Line.Text("dispatch ").Decimal(Round).Text(" ").Status(Run.Status);
  WriteSerialLine(Line.Text(" tsc ").Decimal(Run.TscAfter - Run.TscBefore));
  PrintImagesFromVolume(VolumeHandle);
}

}  // namespace

void DispatchDriverVolume(VOID* HobList, VOID* ShownHobList) {
  EFI_DXE_SERVICES* DxeServices = FindDxeServices();
  TextLine Services;
  WriteSerialLine(Services.Text("dxe-services ").Text(DxeServices != nullptr ? "present" : "absent"));
  if (DxeServices == nullptr) return;

  const CHAR16* FileName = gInspection.Scenario.DriverImage;
  FirmwareVolume Volume = {};
  UINTN Alignment = 0;
  const EFI_STATUS ReadStatus = ReadVolume(FileName, &Volume, &Alignment);
  TextLine Read;
  Read.Text("volume ").Ucs2(FileName).Text(" ").Status(ReadStatus);
  if (!ReadStatus.IsError()) {
    Read.Text(" size ").Hex(Volume.Size).Text(" alignment ").Hex(Alignment);
    Read.Text(" base ").Hex(reinterpret_cast<UINTN>(Volume.Base));
  }
  WriteSerialLine(Read);
  if (ReadStatus.IsError()) return;

  // A volume the DXE core refuses is dispatched all the same: nothing of
  // it may start.
  EFI_HANDLE VolumeHandle = nullptr;
  const EFI_STATUS Processed = DxeServices->ProcessFirmwareVolume(Volume.Base, Volume.Size, &VolumeHandle);
  TextLine Line;
  WriteSerialLine(Line.Text("volume-processed ").Status(Processed));

  DispatchRound(1, DxeServices, VolumeHandle, HobList, ShownHobList);
  if (gInspection.Scenario.HeldBackComponent == kRigHeldBackNone) return;

  // What the driver left while the dispatcher held it back: nothing, if the
  // dependency expression kept it from starting.
  PrintDriverEffects();
  gInspection.StandIn->WriteTrace();
  TextLine Installed;
  WriteSerialLine(Installed.Text("held-back-installed ").Status(gInspection.StandIn->InstallHeldBackComponent()));
  DispatchRound(2, DxeServices, VolumeHandle, HobList, ShownHobList);
}
