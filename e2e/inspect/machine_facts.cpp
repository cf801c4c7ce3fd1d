// The virtual chipset's own word on where it decodes what the board profile
// names: the PCI Express window from the MCH's PCIEXBAR, the PM timer from
// the LPC bridge's PMBASE, and what answers at the GPU locations; and the
// firmware's SMM side, which decides what becomes of the S3 boot script.
#include "e2e/inspect/inspection.h"
#include "hw/board_profile.h"
#include "hw/cpu.h"
#include "hw/pci_config.h"
#include "hw/pci_registers.h"
#include "uefi/dxe_smm_ready_to_lock.h"
#include "uefi/smm_communication.h"

namespace {

// Q35 MCH (0:0.0): PCIEXBAR, 64 bits; bit 0 enables the window.
constexpr hw::PciConfigAddress kMchPciExpressBar = hw::PciAddress(0, 0, 0, 0x60);
// ICH9 LPC bridge (0:31.0): PMBASE; bit 0 marks an I/O address.
constexpr hw::PciConfigAddress kLpcPmBase = hw::PciAddress(0, 31, 0, 0x40);
constexpr UINT32 kAbsentFunction = 0xFFFFFFFFu;
constexpr UINT8 kPciHeaderTypeBridge = 0x01;

// Whether the firmware carries a protocol the driver's S3 paths look for.
template <typename Protocol>
void PrintFirmwareProtocol(const char* Name) {
  VOID* Interface = nullptr;
  const bool Present = !gInspection.BootServices->LocateProtocol(&Protocol::Guid, nullptr, &Interface).IsError();
  TextLine Line;
  WriteSerialLine(Line.Text("firmware-protocol ").Text(Name).Text(Present ? " present" : " absent"));
}

void PrintFunctionId(UINTN Bus, UINTN Device, UINTN Function) {
  TextLine Line;
  Line.Text("pci-id ").Decimal(Bus).Text(":").Decimal(Device).Text(".").Decimal(Function).Text(" ");
  WriteSerialLine(Line.Hex(hw::PciConfigRead32(hw::PciAddress(Bus, Device, Function, 0x00))));
}

}  // namespace

void PrintMachineFacts() {
  TextLine Profile;
  WriteSerialLine(Profile.Text("profile ")
                      .Text(board::kProfileName)
                      .Text(" pci-express-base ")
                      .Hex(board::kPciExpressBase)
                      .Text(" pm-timer-port ")
                      .Hex(board::kAcpiPmTimerPort));

  const UINT64 PciExpressBar =
      hw::PciConfigRead32(kMchPciExpressBar) | (static_cast<UINT64>(hw::PciConfigRead32(kMchPciExpressBar + 4)) << 32);
  TextLine Mch;
  WriteSerialLine(Mch.Text("mch-pciexbar ").Hex(PciExpressBar));
  TextLine Lpc;
  WriteSerialLine(Lpc.Text("lpc-pmbase ").Hex(hw::PciConfigRead32(kLpcPmBase)));

  // The window is live where the profile says when it shows the host
  // bridge's ID dword as the I/O ports do.
  TextLine Window;
  WriteSerialLine(Window.Text("pci-express-window 0:0.0 ").Hex(hw::MmioRead32(board::kPciExpressBase)));

  PrintFunctionId(0, 0, 0);
  PrintFunctionId(0, 2, 0);
  // Where the integrated GPU's resume entries restore its BAR0 to.
  TextLine Bar;
  WriteSerialLine(Bar.Text("pci-bar0 0:2.0 ").Hex(hw::PciConfigRead32(hw::PciAddress(0, 2, 0, hw::kPciBar0Register))));
  PrintFunctionId(0, 1, 0);
  const UINT32 HeaderDword = hw::PciConfigRead32(hw::PciAddress(0, 1, 0, 0x0C));
  if (hw::PciConfigRead32(hw::PciAddress(0, 1, 0, 0x00)) != kAbsentFunction &&
      ((HeaderDword >> 16) & 0x7F) == kPciHeaderTypeBridge) {
    const UINT8 SecondaryBus = hw::PciConfigRead8(hw::PciAddress(0, 1, 0, hw::kPciSecondaryBusRegister));
    TextLine Bus;
    WriteSerialLine(Bus.Text("pci-secondary-bus 0:1.0 ").Decimal(SecondaryBus));
    PrintFunctionId(SecondaryBus, 0, 0);
  }

  PrintFirmwareProtocol<EFI_DXE_SMM_READY_TO_LOCK_PROTOCOL>("dxe-smm-ready-to-lock");
  PrintFirmwareProtocol<EFI_SMM_COMMUNICATION_PROTOCOL>("smm-communication");
}
