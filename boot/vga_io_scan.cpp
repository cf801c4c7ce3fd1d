#include "boot/vga_io_scan.h"

#include "core/boot_pool.h"
#include "core/module_globals.h"
#include "hw/pci_registers.h"
#include "uefi/pci_io.h"

namespace {

constexpr UINT64 kVgaIoAttributes = EFI_PCI_IO_ATTRIBUTE_VGA_IO | EFI_PCI_IO_ATTRIBUTE_VGA_IO_16;

bool IsVgaClass(const hw::PCI_DEVICE_HEADER& Header) {
  if (Header.BaseClass == hw::kPciClassDisplay) {
    return Header.SubClass == hw::kPciSubclassVga && Header.ProgrammingInterface == hw::kPciProgrammingInterfaceVga;
  }
  return Header.BaseClass == hw::kPciClassOld && Header.SubClass == hw::kPciSubclassOldVga;
}

void TurnOffUnclaimedVgaIo(EFI_HANDLE Handle) {
  VOID* Interface = nullptr;
  if (gModule.BootServices->HandleProtocol(Handle, &EFI_PCI_IO_PROTOCOL::Guid, &Interface).IsError()) return;
  auto* PciIo = static_cast<EFI_PCI_IO_PROTOCOL*>(Interface);

  hw::PCI_DEVICE_HEADER Header;
  if (PciIo->Pci.Read(PciIo, EfiPciIoWidthUint32, 0, sizeof(Header) / sizeof(UINT32), &Header).IsError()) return;
  if (!IsVgaClass(Header)) return;

  UINT64 Supported = 0;
  if (PciIo->Attributes(PciIo, EfiPciIoAttributeOperationSupported, 0, &Supported).IsError() ||
      (Supported & kVgaIoAttributes) == 0) {
    return;
  }
  UINT64 Current = 0;
  if (PciIo->Attributes(PciIo, EfiPciIoAttributeOperationGet, 0, &Current).IsError() ||
      (Current & kVgaIoAttributes) != 0) {
    return;
  }

  UINT8 Command = 0;
  if (PciIo->Pci.Read(PciIo, EfiPciIoWidthUint8, hw::kPciCommandRegister, 1, &Command).IsError() ||
      (Command & hw::kCommandIoSpace) == 0) {
    return;
  }
  Command &= static_cast<UINT8>(~hw::kCommandIoSpace);
  IgnoreStatus(PciIo->Pci.Write(PciIo, EfiPciIoWidthUint8, hw::kPciCommandRegister, 1, &Command));
}

}  // namespace

void TurnOffUnclaimedVgaIoDecoding() {
  UINTN Count = 0;
  EFI_HANDLE* Handles = nullptr;
  if (gModule.BootServices->LocateHandleBuffer(ByProtocol, &EFI_PCI_IO_PROTOCOL::Guid, nullptr, &Count, &Handles)
          .IsError()) {
    return;
  }
  for (UINTN i = 0; i < Count; ++i) TurnOffUnclaimedVgaIo(Handles[i]);
  FreeBootPool(Handles);
}
