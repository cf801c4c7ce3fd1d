/*
 * Reconstructs the ready-to-boot register writes from the notebook's text trace, starting at the
 * first Platform.SignalReadyToBoot entry and running to the end of the trace. Each entry is tried
 * against four text patterns, and one that matches none is passed over. The address last written
 * to CF8h is carried along to name the register of later data port writes. DgpuDeviceId is taken
 * from the NVS area as it stands when the report is made.
 */
#include "tools/ready_to_boot_report.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "hw/board_profile.h"
#include "sim/uefi_text.h"

namespace {

// "bus:device.function register" of a CONFIG_ADDRESS value and data port.
std::string ConfigRegister(unsigned long ConfigAddress, unsigned Port) {
  char Text[40];
  // A data port above CFCh selects a byte within the dword: address 80010040h with port CFEh gives
  // 1:0.0 42h.
  std::snprintf(Text, sizeof(Text), "%lu:%lu.%lu %02lXh", (ConfigAddress >> 16) & 0xFF, (ConfigAddress >> 11) & 0x1F,
                (ConfigAddress >> 8) & 0x7, (ConfigAddress & 0xFC) + (Port - 0xCFC));
  return Text;
}

}  // namespace

void ReportReadyToBoot(sim::Notebook& N) {
  const auto& All = N.GetTrace().Entries();
  const auto Start = std::find(All.begin(), All.end(), "Platform.SignalReadyToBoot");
  if (Start == All.end()) {
    std::printf("  not signalled\n");
    return;
  }
  std::printf("  DgpuSubsystemId %s: the subsystem ID 1:0.0 and 1:0.1 are given at 40h where 2Ch differs\n",
              sim::Hex(board::kDgpuSubsystemId).c_str());
  unsigned long ConfigAddress = 0;
  std::vector<std::string> VgaOff;
  for (auto It = Start; It != All.end(); ++It) {
    const std::string& Entry = *It;
    unsigned long Value = 0;
    unsigned Bits = 0, Port = 0;
    unsigned long long Address = 0;
    char Device[16];
    // sscanf counts converted fields only, so a mismatch in the text after the last number goes
    // unnoticed.
    if (std::sscanf(Entry.c_str(), "IO.Out32(CF8h, %lXh)", &Value) == 1) {
      ConfigAddress = Value;
    } else if (std::sscanf(Entry.c_str(), "IO.Out%u(%Xh, %lXh)", &Bits, &Port, &Value) == 3 && Port >= 0xCFC &&
               Port <= 0xCFF) {
      std::printf("  %-14s <- %-10s (%u bits, CF8h/CFCh)\n", ConfigRegister(ConfigAddress, Port).c_str(),
                  sim::Hex(Value).c_str(), Bits);
    } else if (std::sscanf(Entry.c_str(), "MMIO.Write32(%llXh, %lXh)", &Address, &Value) == 2) {
      std::printf("  memory %s <- %s (32 bits)\n", sim::Hex(Address).c_str(), sim::Hex(Value).c_str());
    } else if (std::sscanf(Entry.c_str(), "PciIo(%15[^)]).Pci.Write(EfiPciIoWidthUint8, 4h, 1h, %lXh)", Device,
                           &Value) == 2) {
      std::printf("  %-14s <- %-10s (8 bits, EFI_PCI_IO_PROTOCOL)\n", (std::string(Device) + " 04h").c_str(),
                  sim::Hex(Value).c_str());
      // A write that did not return EFI_SUCCESS is printed above but left out of the closing list.
      if (Entry.find("-> EFI_SUCCESS") != std::string::npos) VgaOff.push_back(Device);
    }
  }
  const PLATFORM_NVS_AREA* Nvs = N.NvsArea();
  std::printf("  DgpuDeviceId %s\n", sim::Hex(Nvs->DgpuDeviceId).c_str());
  std::string Devices;
  for (const std::string& D : VgaOff) Devices += (Devices.empty() ? "" : ", ") + D;
  std::printf("  VGA I/O decoding turned off: %s\n", Devices.empty() ? "none" : Devices.c_str());
}
