#include "boot/vga_io_scan.h"

#include "core/boot_pool.h"
#include "core/debug_log.h"
#include "core/debug_text.h"
#include "core/module_globals.h"
#include "hw/pci_registers.h"
#include "uefi/pci_io.h"

namespace {

constexpr UINT64 kVgaIoAttributes = EFI_PCI_IO_ATTRIBUTE_VGA_IO | EFI_PCI_IO_ATTRIBUTE_VGA_IO_16;

bool IsVgaClass(const hw::PCI_DEVICE_HEADER& Header) {
  if (Header.BaseClass == hw::kPciClassDisplay) {
    return Header.SubClass == hw::kPciSubclassVga && Header.ProgrammingInterface == hw::kPciProgrammingInterfaceVga;
  }
  // Functions that predate the class code scheme report VGA this way, with no programming
  // interface to compare.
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
  const EFI_STATUS SupportedRead = PciIo->Attributes(PciIo, EfiPciIoAttributeOperationSupported, 0, &Supported);
  if (SupportedRead.IsError() || (Supported & kVgaIoAttributes) == 0) {
    LogInfo("ready-to-boot", "VGA device %04X:%04X supports no VGA I/O (%s, attributes %llXh): untouched",
            Header.VendorId, Header.DeviceId, DebugStatus(SupportedRead).Text, Supported);
    return;
  }
  UINT64 Current = 0;
  const EFI_STATUS CurrentRead = PciIo->Attributes(PciIo, EfiPciIoAttributeOperationGet, 0, &Current);
  if (CurrentRead.IsError() || (Current & kVgaIoAttributes) != 0) {
    LogInfo("ready-to-boot", "VGA device %04X:%04X holds VGA I/O or did not say (%s, attributes %llXh): untouched",
            Header.VendorId, Header.DeviceId, DebugStatus(CurrentRead).Text, Current);
    return;
  }

  UINT8 Command = 0;
  const EFI_STATUS CommandRead = PciIo->Pci.Read(PciIo, EfiPciIoWidthUint8, hw::kPciCommandRegister, 1, &Command);
  if (CommandRead.IsError() || (Command & hw::kCommandIoSpace) == 0) {
    LogInfo("ready-to-boot", "VGA device %04X:%04X: I/O decoding not on (%s, command %02Xh): untouched",
            Header.VendorId, Header.DeviceId, DebugStatus(CommandRead).Text, Command);
    return;
  }
  Command &= static_cast<UINT8>(~hw::kCommandIoSpace);
  // Not acted on: the device keeps decoding, and the log says so.
  const EFI_STATUS Written = PciIo->Pci.Write(PciIo, EfiPciIoWidthUint8, hw::kPciCommandRegister, 1, &Command);
  if (Written.IsError()) {
    LogWarning("ready-to-boot", "VGA device %04X:%04X without VGA I/O: command %02Xh not written (%s), I/O decoding "
               "stays on", Header.VendorId, Header.DeviceId, Command, DebugStatus(Written).Text);
    return;
  }
  LogInfo("ready-to-boot", "VGA device %04X:%04X without VGA I/O: I/O decoding turned off, command now %02Xh",
          Header.VendorId, Header.DeviceId, Command);
}

}  // namespace

void TurnOffUnclaimedVgaIoDecoding() {
  UINTN Count = 0;
  EFI_HANDLE* Handles = nullptr;
  if (gModule.BootServices->LocateHandleBuffer(ByProtocol, &EFI_PCI_IO_PROTOCOL::Guid, nullptr, &Count, &Handles)
          .IsError()) {
    // No buffer was handed over, so there is none to free.
    return;
  }
  for (UINTN i = 0; i < Count; ++i) TurnOffUnclaimedVgaIo(Handles[i]);
  FreeBootPool(Handles);
}
