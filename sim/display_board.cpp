#include "sim/display_board.h"

#include "display/builtin_edid_table.h"

namespace sim {
namespace {

constexpr uint8_t kHardwarePath = 0x01, kPciSubtype = 0x01;
constexpr uint8_t kAcpiPath = 0x02, kAcpiHidSubtype = 0x01, kAcpiAdrSubtype = 0x03;
constexpr uint8_t kEndPath = 0x7F, kEndInstanceSubtype = 0x01, kEndEntireSubtype = 0xFF;
// The low half, 0x41D0, packs the letters PNP and the high half is the number 0A03; in a node the
// bytes read D0 41 03 0A.
constexpr uint32_t kPciHostBridgeEisaId = 0x0A0341D0;  // PNP0A03

// Appends the low Bytes bytes of Value, lowest first, and drops the rest: 12 in two bytes becomes
// 0C 00.
void PutLittleEndian(std::vector<uint8_t>& Out, uint64_t Value, unsigned Bytes) {
  for (unsigned i = 0; i < Bytes; ++i) Out.push_back(static_cast<uint8_t>(Value >> (8 * i)));
}

// The 16-bit length after type and subtype counts the four header bytes too, so eight bytes of
// data give 12 and an end node without data gives 4.
std::vector<uint8_t> Node(uint8_t Type, uint8_t SubType, const std::vector<uint8_t>& Data) {
  std::vector<uint8_t> Out = {Type, SubType};
  PutLittleEndian(Out, 4 + Data.size(), 2);
  Out.insert(Out.end(), Data.begin(), Data.end());
  return Out;
}

}  // namespace

std::vector<uint8_t> PciRootNode(uint32_t Uid) {
  std::vector<uint8_t> Data;
  PutLittleEndian(Data, kPciHostBridgeEisaId, 4);
  PutLittleEndian(Data, Uid, 4);
  return Node(kAcpiPath, kAcpiHidSubtype, Data);
}

// Function precedes Device in the node's data, the reverse of the argument order: PciNode(2, 0)
// ends in 00 02.
std::vector<uint8_t> PciNode(uint8_t Device, uint8_t Function) {
  return Node(kHardwarePath, kPciSubtype, {Function, Device});
}

std::vector<uint8_t> AcpiAdrNode(const std::vector<uint32_t>& Adrs) {
  std::vector<uint8_t> Data;
  for (uint32_t Adr : Adrs) PutLittleEndian(Data, Adr, 4);
  return Node(kAcpiPath, kAcpiAdrSubtype, Data);
}

std::vector<uint8_t> EndInstanceNode() { return Node(kEndPath, kEndInstanceSubtype, {}); }
std::vector<uint8_t> EndEntireNode() { return Node(kEndPath, kEndEntireSubtype, {}); }

std::vector<uint8_t> DevicePathOf(std::initializer_list<std::vector<uint8_t>> Nodes) {
  std::vector<uint8_t> Path;
  for (const auto& N : Nodes) Path.insert(Path.end(), N.begin(), N.end());
  const std::vector<uint8_t> End = EndEntireNode();
  Path.insert(Path.end(), End.begin(), End.end());
  return Path;
}

// The result is 30 bytes long: 12 for the root, 6 for the PCI node, 8 for the one ADR and 4 for
// the end node.
std::vector<uint8_t> IntegratedGpuOutputPath(uint32_t Adr) {
  return DevicePathOf({PciRootNode(0), PciNode(2, 0), AcpiAdrNode({Adr})});
}

// Entry is not checked here; ParseEdid does so for board files. The checksum is computed after the
// changes, so a change to the last byte survives only with KeepChecksum. An offset outside the
// block throws from at().
std::vector<uint8_t> BuiltInEdidWith(size_t Entry, const std::map<size_t, uint8_t>& Changes, bool KeepChecksum) {
  const EDID_BLOCK& Block = kBuiltInEdidTable[Entry];
  std::vector<uint8_t> Edid(Block.Bytes, Block.Bytes + kEdidBlockSize);
  for (const auto& [Offset, Byte] : Changes) Edid.at(Offset) = Byte;
  if (!KeepChecksum) FixEdidChecksum(Edid);
  return Edid;
}

// Makes the block's bytes sum to 0 modulo 256. If the others add up to 0xF3, the last becomes
// 0x0D; if they add up to 0, the cast turns 0x100 into 0. A vector shorter than one block throws.
void FixEdidChecksum(std::vector<uint8_t>& Edid) {
  uint8_t Sum = 0;
  for (size_t i = 0; i + 1 < kEdidBlockSize; ++i) Sum = static_cast<uint8_t>(Sum + Edid.at(i));
  Edid.at(kEdidBlockSize - 1) = static_cast<uint8_t>(0x100 - Sum);
}

}  // namespace sim
