// The PCI functions as the PCI bus driver published them: what the driver's
// VGA I/O scan goes through, and the command registers its ready-to-boot
// work writes; and the discrete GPU's subsystem ID registers.
#include "e2e/firmware/pci_functions.h"

#include "e2e/firmware/serial_lines.h"
#include "e2e/firmware/uefi_interfaces.h"
#include "hw/pci_config.h"
#include "hw/pci_registers.h"

namespace {

constexpr UINT32 kClassCodeRegister = 0x08;  // revision, programming interface, sub-class, base class
// Where the GPU takes the subsystem ID that it then reports at 2Ch.
constexpr UINT32 kSubsystemIdWriteRegister = 0x40;

void PrintPciFunction(const char* Record, EFI_PCI_IO_PROTOCOL* PciIo) {
  UINTN Segment = 0, Bus = 0, Device = 0, Function = 0;
  UINT32 ClassCode = 0;
  UINT16 Command = 0;
  UINT64 Supported = 0, Current = 0;
  const EFI_STATUS Status[] = {
      reinterpret_cast<EFI_PCI_IO_GET_LOCATION>(PciIo->GetLocation)(PciIo, &Segment, &Bus, &Device, &Function),
      PciIo->Pci.Read(PciIo, EfiPciIoWidthUint32, kClassCodeRegister, 1, &ClassCode),
      PciIo->Pci.Read(PciIo, EfiPciIoWidthUint16, hw::kPciCommandRegister, 1, &Command),
      PciIo->Attributes(PciIo, EfiPciIoAttributeOperationSupported, 0, &Supported),
      PciIo->Attributes(PciIo, EfiPciIoAttributeOperationGet, 0, &Current),
  };
  TextLine Line;
  Line.Text(Record).Text(" ");
  for (const EFI_STATUS Each : Status) {
    if (Each.IsError()) {
      WriteSerialLine(Line.Text("failed ").Status(Each));
      return;
    }
  }
  Line.Decimal(Bus).Text(":").Decimal(Device).Text(".").Decimal(Function);
  Line.Text(" class ").Hex(ClassCode).Text(" command ").Hex(Command);
  WriteSerialLine(Line.Text(" supported ").Hex(Supported).Text(" current ").Hex(Current));
}

}  // namespace

void PrintPciFunctions(EFI_BOOT_SERVICES* BootServices, const char* Record) {
  UINTN Count = 0;
  EFI_HANDLE* Handles = nullptr;
  if (BootServices->LocateHandleBuffer(ByProtocol, &EFI_PCI_IO_PROTOCOL::Guid, nullptr, &Count, &Handles).IsError()) {
    return;
  }
  for (UINTN Index = 0; Index < Count; ++Index) {
    VOID* Interface = nullptr;
    if (BootServices->HandleProtocol(Handles[Index], &EFI_PCI_IO_PROTOCOL::Guid, &Interface).IsError()) continue;
    PrintPciFunction(Record, static_cast<EFI_PCI_IO_PROTOCOL*>(Interface));
  }
  IgnoreStatus(BootServices->FreePool(Handles));
}

void PrintDgpuSubsystemIds(const char* Record) {
  for (UINTN Function = 0; Function < 2; ++Function) {
    const UINT32 Reported = hw::PciConfigRead32(hw::PciAddress(1, 0, Function, hw::kPciSubsystemVendorIdRegister));
    const UINT32 Written = hw::PciConfigRead32(hw::PciAddress(1, 0, Function, kSubsystemIdWriteRegister));
    TextLine Line;
    Line.Text(Record).Text(" 1:0.").Decimal(Function);
    WriteSerialLine(Line.Text(" 2Ch ").Hex(Reported).Text(" 40h ").Hex(Written));
  }
}
