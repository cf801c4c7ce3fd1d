#include "sim/display_board.h"

#include <cctype>
#include <stdexcept>
#include <string>

#include "display/builtin_edid_table.h"
#include "sim/board_json.h"
#include "sim/device_path_text.h"

namespace sim {
namespace {

using nlohmann::json;

constexpr uint8_t kHardwarePath = 0x01, kPciSubtype = 0x01;
constexpr uint8_t kAcpiPath = 0x02, kAcpiHidSubtype = 0x01, kAcpiAdrSubtype = 0x03;
constexpr uint8_t kEndPath = 0x7F, kEndInstanceSubtype = 0x01, kEndEntireSubtype = 0xFF;
constexpr uint32_t kPciHostBridgeEisaId = 0x0A0341D0;  // PNP0A03

void PutLittleEndian(std::vector<uint8_t>& Out, uint64_t Value, unsigned Bytes) {
  for (unsigned i = 0; i < Bytes; ++i) Out.push_back(static_cast<uint8_t>(Value >> (8 * i)));
}

std::vector<uint8_t> Node(uint8_t Type, uint8_t SubType, const std::vector<uint8_t>& Data) {
  std::vector<uint8_t> Out = {Type, SubType};
  PutLittleEndian(Out, 4 + Data.size(), 2);
  Out.insert(Out.end(), Data.begin(), Data.end());
  return Out;
}

// "00 FF 1A" or "00FF1A".
std::vector<uint8_t> HexBytes(const std::string& Text) {
  std::vector<uint8_t> Out;
  std::string Digits;
  for (char c : Text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) throw std::invalid_argument("not a hex byte string: " + Text);
    Digits += c;
  }
  if (Digits.size() % 2 != 0) throw std::invalid_argument("odd number of hex digits: " + Text);
  for (size_t i = 0; i < Digits.size(); i += 2)
    Out.push_back(static_cast<uint8_t>(std::stoul(Digits.substr(i, 2), nullptr, 16)));
  return Out;
}

std::vector<uint8_t> ParseNode(const json& N) {
  if (!N.is_object() || N.size() != 1) throw std::invalid_argument("a device path node is an object with one key");
  const std::string Kind = N.begin().key();
  const json& Value = N.begin().value();
  if (Kind == "pci_root") return PciRootNode(static_cast<uint32_t>(BoardNumber(Value)));
  if (Kind == "pci") {
    unsigned Device, Function;
    const std::string Text = Value.get<std::string>();
    if (std::sscanf(Text.c_str(), "%u.%u", &Device, &Function) != 2 || Device > 31 || Function > 7) {
      throw std::invalid_argument("bad PCI node: " + Text);
    }
    return PciNode(static_cast<uint8_t>(Device), static_cast<uint8_t>(Function));
  }
  if (Kind == "adr") {
    std::vector<uint8_t> Data;
    for (const json& Adr : Value) PutLittleEndian(Data, BoardNumber(Adr), 4);
    return Node(kAcpiPath, kAcpiAdrSubtype, Data);
  }
  if (Kind == "end_instance") return EndInstanceNode();
  if (Kind == "raw") return HexBytes(Value.get<std::string>());
  throw std::invalid_argument("unknown device path node: " + Kind);
}

std::vector<uint8_t> ParseEdid(const json& E) {
  if (E.is_string()) return HexBytes(E.get<std::string>());
  const size_t Entry = BoardNumber(E.at("builtin"));
  if (Entry >= kBuiltInEdidCount) throw std::invalid_argument("no built-in EDID entry " + std::to_string(Entry));
  std::map<size_t, uint8_t> Changes;
  if (E.contains("bytes")) {
    for (const auto& [Key, Value] : E["bytes"].items()) {
      const size_t Offset = std::stoul(Key, nullptr, 0);
      const uint64_t N = BoardNumber(Value);
      for (unsigned i = 0; i < BoardByteWidth(Value); ++i) Changes[Offset + i] = static_cast<uint8_t>(N >> (8 * i));
    }
  }
  for (const auto& [Offset, Byte] : Changes) {
    if (Offset >= kEdidBlockSize) throw std::invalid_argument("EDID change beyond byte 127");
  }
  return BuiltInEdidWith(Entry, Changes, E.value("keep_checksum", false));
}

Presence ParsePresence(const json& Value) {
  const std::string Text = Value.get<std::string>();
  if (Text == "start") return Presence::AtStart;
  if (Text == "later") return Presence::Later;
  if (Text == "absent") return Presence::Absent;
  throw std::invalid_argument("presence is \"start\", \"later\" or \"absent\", not " + Text);
}

BoardEdidInstance ParseEdidInstance(const json& I) {
  BoardEdidInstance Instance;
  if (I.contains("device_path") && I["device_path"].is_string()) {
    const std::string Text = I["device_path"].get<std::string>();
    Instance.DevicePath = MultiInstanceDevicePathFromText(Text);
    if (!Instance.DevicePath) throw std::invalid_argument("bad device path: " + Text);
  } else if (I.contains("device_path") && !I["device_path"].is_null()) {
    std::vector<uint8_t> Path;
    for (const json& N : I["device_path"]) {
      const std::vector<uint8_t> Bytes = ParseNode(N);
      Path.insert(Path.end(), Bytes.begin(), Bytes.end());
    }
    if (I.value("end_node", true)) {
      const std::vector<uint8_t> End = EndEntireNode();
      Path.insert(Path.end(), End.begin(), End.end());
    }
    Instance.DevicePath = Path;
  }
  if (!I.contains("edid")) throw std::invalid_argument("an EDID instance needs \"edid\" (null for a NULL pointer)");
  if (!I["edid"].is_null()) Instance.Edid = ParseEdid(I["edid"]);
  if (I.contains("size_of_edid")) Instance.SizeOfEdid = static_cast<uint32_t>(BoardNumber(I["size_of_edid"]));
  Instance.AtStart = I.value("at_start", true);
  return Instance;
}

LaterEvent ParseLaterEvent(const std::string& Text, size_t InstanceCount) {
  if (Text == "igd_opregion") return {LaterEvent::kIgdOpRegion, 0};
  if (Text == "platform_config_protocol") return {LaterEvent::kPlatformConfigProtocol, 0};
  size_t Index;
  char Tail;
  if (std::sscanf(Text.c_str(), "edid_instance %zu%c", &Index, &Tail) == 1 && Index < InstanceCount) {
    return {LaterEvent::kEdidInstance, Index};
  }
  throw std::invalid_argument("unknown later event: " + Text);
}

}  // namespace

std::vector<uint8_t> PciRootNode(uint32_t Uid) {
  std::vector<uint8_t> Data;
  PutLittleEndian(Data, kPciHostBridgeEisaId, 4);
  PutLittleEndian(Data, Uid, 4);
  return Node(kAcpiPath, kAcpiHidSubtype, Data);
}

std::vector<uint8_t> PciNode(uint8_t Device, uint8_t Function) {
  return Node(kHardwarePath, kPciSubtype, {Function, Device});
}

std::vector<uint8_t> AcpiAdrNode(std::initializer_list<uint32_t> Adrs) {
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

std::vector<uint8_t> IntegratedGpuOutputPath(uint32_t Adr) {
  return DevicePathOf({PciRootNode(0), PciNode(2, 0), AcpiAdrNode({Adr})});
}

std::vector<uint8_t> BuiltInEdidWith(size_t Entry, const std::map<size_t, uint8_t>& Changes, bool KeepChecksum) {
  const EDID_BLOCK& Block = kBuiltInEdidTable[Entry];
  std::vector<uint8_t> Edid(Block.Bytes, Block.Bytes + kEdidBlockSize);
  for (const auto& [Offset, Byte] : Changes) Edid.at(Offset) = Byte;
  if (!KeepChecksum) FixEdidChecksum(Edid);
  return Edid;
}

void FixEdidChecksum(std::vector<uint8_t>& Edid) {
  uint8_t Sum = 0;
  for (size_t i = 0; i + 1 < kEdidBlockSize; ++i) Sum = static_cast<uint8_t>(Sum + Edid.at(i));
  Edid.at(kEdidBlockSize - 1) = static_cast<uint8_t>(0x100 - Sum);
}

void ParseDisplayBoard(const json& J, Board& B) {
  BoardDisplay& D = B.Display;
  if (J.contains("edid_instances")) {
    D.EdidInstances.clear();
    for (const json& I : J["edid_instances"]) D.EdidInstances.push_back(ParseEdidInstance(I));
  }
  if (J.contains("igd_opregion")) {
    const json& O = J["igd_opregion"];
    if (O.contains("protocol")) D.IgdOpRegion.Protocol = ParsePresence(O["protocol"]);
    D.IgdOpRegion.NullPointer = O.value("null_pointer", D.IgdOpRegion.NullPointer);
    if (O.contains("bytes")) {
      for (const auto& [Key, Value] : O["bytes"].items()) {
        const uint64_t Offset = std::stoul(Key, nullptr, 0);
        const uint64_t N = BoardNumber(Value);
        for (unsigned i = 0; i < BoardByteWidth(Value); ++i) {
          if (Offset + i >= 0x2000) throw std::invalid_argument("OpRegion byte beyond its 8 KiB");
          D.IgdOpRegion.Bytes[static_cast<uint16_t>(Offset + i)] = static_cast<uint8_t>(N >> (8 * i));
        }
      }
    }
  }
  if (J.contains("platform_config_protocol")) D.PlatformConfigProtocol = ParsePresence(J["platform_config_protocol"]);
  if (J.contains("legacy_bios")) {
    const json& L = J["legacy_bios"];
    B.LegacyBios.Present = L.value("present", true);
    if (L.contains("ddc_status")) B.LegacyBios.DdcStatus = static_cast<uint16_t>(BoardNumber(L["ddc_status"]));
    if (L.contains("ddc_edid")) B.LegacyBios.DdcEdid = ParseEdid(L["ddc_edid"]);
    B.LegacyBios.DdcWritesOnFailure = L.value("ddc_writes_on_failure", false);
    if (L.contains("display_select")) {
      // "display_select": { "device_count": 3, "device_states": { "2": "0x01" }, "selectable_mask": "0x0006" }
      const json& S = L["display_select"];
      VideoBiosDisplays& D = B.LegacyBios.Displays;
      if (S.contains("device_count")) {
        const uint64_t Count = BoardNumber(S["device_count"]);
        if (Count > 0xFF) throw std::invalid_argument("device_count is what CL holds: 0 to 255");
        D.DeviceCount = static_cast<uint8_t>(Count);
      }
      if (S.contains("device_states")) {
        for (const auto& [Key, Value] : S["device_states"].items()) {
          D.DeviceState[static_cast<uint16_t>(std::stoul(Key, nullptr, 0))] = static_cast<uint8_t>(BoardNumber(Value));
        }
      }
      if (S.contains("selectable_mask")) D.SelectableMask = static_cast<uint32_t>(BoardNumber(S["selectable_mask"]));
    }
  }
  if (J.contains("later")) {
    D.Later.clear();
    for (const json& E : J["later"]) D.Later.push_back(ParseLaterEvent(E.get<std::string>(), D.EdidInstances.size()));
  }
}

}  // namespace sim
