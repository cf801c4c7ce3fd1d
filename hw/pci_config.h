// PCI configuration space through the CF8h/CFCh configuration mechanism.
#pragma once

#include "uefi/base.h"

namespace hw {

// Bus shl 20 | device shl 15 | function shl 12 | register.
using PciConfigAddress = UINTN;

constexpr PciConfigAddress PciAddress(UINTN Bus, UINTN Device, UINTN Function, UINTN Register) {
  return (Bus << 20) | (Device << 15) | (Function << 12) | Register;
}

constexpr UINT16 kPciConfigAddressPort = 0xCF8;
constexpr UINT16 kPciConfigDataPort = 0xCFC;
constexpr UINT32 kPciConfigEnable = 0x80000000u;

// CONFIG_ADDRESS: enable bit 31, bus 23:16, device 15:11, function 10:8 and
// the dword offset of the register in 7:2. Register bits 11:8 do not fit and
// are dropped, so registers above FFh alias the low 256 bytes.
constexpr UINT32 PciConfigAddressToCf8(PciConfigAddress Address) {
  return kPciConfigEnable | static_cast<UINT32>((Address >> 4) & 0x00FFFF00u) |
         static_cast<UINT32>(Address & 0x000000FCu);
}

UINT8 PciConfigRead8(PciConfigAddress Address);
UINT16 PciConfigRead16(PciConfigAddress Address);
UINT32 PciConfigRead32(PciConfigAddress Address);
UINT16 PciConfigWrite16(PciConfigAddress Address, UINT16 Value);
UINT32 PciConfigWrite32(PciConfigAddress Address, UINT32 Value);

}  // namespace hw
