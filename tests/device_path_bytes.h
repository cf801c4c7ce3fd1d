// Device path nodes as bytes, laid out by hand from the UEFI standard, for
// expected values that do not come from the code under test.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace test {

using Bytes = std::vector<uint8_t>;

// ACPI HID node: type 2, subtype 1, length 12, _HID PNP0A03 (EISA ID
// 0A0341D0h), _UID 0. Both "Acpi(PNP0A03,0)" and "PciRoot(0x0)".
inline const Bytes kPciRoot0 = {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x00};
// PCI node: type 1, subtype 1, length 6, function then device.
inline Bytes PciNode(uint8_t Device, uint8_t Function) { return {0x01, 0x01, 0x06, 0x00, Function, Device}; }
// ACPI _ADR node: type 2, subtype 3, length 8.
inline Bytes AcpiAdrNode(uint32_t Adr) {
  return {0x02, 0x03, 0x08, 0x00, uint8_t(Adr), uint8_t(Adr >> 8), uint8_t(Adr >> 16), uint8_t(Adr >> 24)};
}
inline const Bytes kEndEntire = {0x7F, 0xFF, 0x04, 0x00};
inline const Bytes kEndInstance = {0x7F, 0x01, 0x04, 0x00};

inline Bytes Join(std::initializer_list<Bytes> Parts) {
  Bytes Out;
  for (const Bytes& P : Parts) Out.insert(Out.end(), P.begin(), P.end());
  return Out;
}

// The console paths of the notebook, each a whole single-instance path.
inline const Bytes kIgdPath = Join({kPciRoot0, PciNode(2, 0), kEndEntire});
inline const Bytes kIgdPanelPath = Join({kPciRoot0, PciNode(2, 0), AcpiAdrNode(0x80010160), kEndEntire});
inline const Bytes kPegPath = Join({kPciRoot0, PciNode(1, 0), PciNode(0, 0), kEndEntire});
inline const Bytes kPegPanelPath = Join({kPciRoot0, PciNode(1, 0), PciNode(0, 0), AcpiAdrNode(0x80010100), kEndEntire});
inline const Bytes kPegPanelBridgedPath =
    Join({kPciRoot0, PciNode(1, 0), PciNode(0, 0), PciNode(0, 0), AcpiAdrNode(0x80010100), kEndEntire});

// Whole paths joined as the instances of one multi-instance path.
inline Bytes Instances(std::initializer_list<Bytes> Paths) {
  Bytes Out;
  size_t Left = Paths.size();
  for (const Bytes& P : Paths) {
    Out.insert(Out.end(), P.begin(), P.end() - 4);
    const Bytes& End = --Left == 0 ? kEndEntire : kEndInstance;
    Out.insert(Out.end(), End.begin(), End.end());
  }
  return Out;
}

}  // namespace test
