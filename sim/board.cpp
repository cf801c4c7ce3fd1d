#include "sim/board.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "sim/uefi_text.h"

namespace sim {
namespace {

using nlohmann::json;

const char kEmbeddedDefaultBoard[] =
#include "embedded_default_board.inc"
    ;

// Numbers are JSON integers or strings such as "0x1F" or "31".
uint64_t Number(const json& Value) {
  if (Value.is_number_unsigned() || Value.is_number_integer()) return Value.get<uint64_t>();
  if (Value.is_boolean()) return Value.get<bool>() ? 1 : 0;
  const std::string Text = Value.get<std::string>();
  size_t Used = 0;
  const uint64_t N = std::stoull(Text, &Used, 0);
  if (Used != Text.size()) throw std::invalid_argument("not a number: " + Text);
  return N;
}

// A hex string's width in bytes follows its digits: "0x8086" is two bytes,
// "0xA0000004" four. Decimal numbers and integers are one byte.
unsigned ByteWidth(const json& Value) {
  if (!Value.is_string()) return 1;
  const std::string Text = Value.get<std::string>();
  if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    return static_cast<unsigned>((Text.size() - 2 + 1) / 2);
  }
  return 1;
}

void PutLittleEndian(std::map<uint16_t, uint8_t>& Bytes, uint64_t Offset, const json& Value) {
  const uint64_t N = Number(Value);
  for (unsigned i = 0; i < ByteWidth(Value); ++i) Bytes[static_cast<uint16_t>(Offset + i)] = (N >> (8 * i)) & 0xFF;
}

PciLocation ParseLocation(const std::string& Text) {
  unsigned Bus, Device, Function;
  if (std::sscanf(Text.c_str(), "%u:%u.%u", &Bus, &Device, &Function) != 3 || Bus > 255 || Device > 31 ||
      Function > 7) {
    throw std::invalid_argument("bad PCI location: " + Text);
  }
  return {static_cast<uint8_t>(Bus), static_cast<uint8_t>(Device), static_cast<uint8_t>(Function)};
}

template <typename Map>
void ReadByteMap(const json& Object, Map& Out) {
  for (const auto& [Key, Value] : Object.items()) Out[static_cast<uint8_t>(std::stoul(Key, nullptr, 0))] = Number(Value);
}

void ParseInto(const json& J, Board& B) {
  B.Name = J.value("name", B.Name);
  B.Description = J.value("description", B.Description);
  if (J.contains("firmware")) {
    const json& F = J["firmware"];
    if (F.contains("system_table_revision")) B.SystemTableRevision = Number(F["system_table_revision"]);
    if (F.contains("hob_list")) B.HobListPresent = F["hob_list"].get<bool>();
    if (F.contains("boot_mode")) B.BootMode = Number(F["boot_mode"]);
    if (F.contains("tsc_table")) B.TscTableAlreadyInstalled = Number(F["tsc_table"]);
  }
  if (J.contains("cpu")) {
    const json& C = J["cpu"];
    if (C.contains("tsc_hz")) B.TscHz = Number(C["tsc_hz"]);
    if (C.contains("pm_timer_start")) B.PmTimerStart = Number(C["pm_timer_start"]) & 0xFFFFFF;
    if (C.contains("interrupts_enabled")) B.InterruptsEnabled = C["interrupts_enabled"].get<bool>();
  }
  if (J.contains("pci")) {
    B.Pci.clear();
    for (const json& P : J["pci"]) {
      BoardPciFunction F;
      F.Location = ParseLocation(P.at("location").get<std::string>());
      if (P.contains("config")) {
        for (const auto& [Key, Value] : P["config"].items()) PutLittleEndian(F.Config, std::stoul(Key, nullptr, 0), Value);
      }
      if (P.contains("read_only")) {
        for (const json& Offset : P["read_only"]) F.ReadOnly.push_back(Number(Offset));
      }
      B.Pci.push_back(F);
    }
  }
  if (J.contains("cmos")) ReadByteMap(J["cmos"], B.Cmos);
  if (J.contains("components")) {
    const json& C = J["components"];
    B.NvsAreaPresent = C.value("nvs_area", B.NvsAreaPresent);
    B.EcPresent = C.value("ec", B.EcPresent);
    B.PanelPlatformPresent = C.value("panel_platform", B.PanelPlatformPresent);
    B.PcdTokenNumberPresent = C.value("pcd_token_number", B.PcdTokenNumberPresent);
  }
  if (J.contains("nvs")) {
    for (const auto& [Key, Value] : J["nvs"].items()) PutLittleEndian(B.NvsBytes, std::stoul(Key, nullptr, 0), Value);
  }
  if (J.contains("ec") && J["ec"].contains("registers")) ReadByteMap(J["ec"]["registers"], B.EcRegisters);
  if (J.contains("panel_platform")) {
    const json& P = J["panel_platform"];
    if (P.contains("switchable_graphics")) B.SwitchableGraphics = Number(P["switchable_graphics"]);
    if (P.contains("boot_status_flag")) B.BootStatusFlag = Number(P["boot_status_flag"]);
  }
  if (J.contains("power_cycle")) {
    const json& P = J["power_cycle"];
    B.PowerCyclePresent = P.value("present", B.PowerCyclePresent);
    B.PowerCycleReturns = P.value("returns", B.PowerCycleReturns);
    if (P.contains("cycle_data")) B.PowerCycleData = Number(P["cycle_data"]);
    if (P.contains("cookie")) B.PowerCycleCookie = Number(P["cookie"]);
  }
  if (J.contains("pcd") && J["pcd"].contains("tokens")) {
    for (const auto& [Key, Value] : J["pcd"]["tokens"].items()) B.PcdTokens[std::stoull(Key, nullptr, 0)] = Number(Value);
  }
  if (J.contains("variables")) {
    B.Variables.clear();
    for (const json& V : J["variables"]) {
      BoardVariable Var;
      Var.Name = Utf8ToUtf16(V.at("name").get<std::string>());
      if (!ParseGuid(V.at("guid").get<std::string>(), &Var.Guid)) throw std::invalid_argument("bad GUID");
      Var.Attributes = V.contains("attributes") ? Number(V["attributes"]) : 7;
      Var.Data.assign(V.contains("size") ? Number(V["size"]) : 0, 0);
      if (V.contains("bytes")) {
        for (const auto& [Key, Value] : V["bytes"].items()) {
          const uint64_t Offset = std::stoull(Key, nullptr, 0);
          const unsigned Width = ByteWidth(Value);
          if (Offset + Width > Var.Data.size()) throw std::invalid_argument("variable byte beyond its size");
          const uint64_t N = Number(Value);
          for (unsigned i = 0; i < Width; ++i) Var.Data[Offset + i] = (N >> (8 * i)) & 0xFF;
        }
      }
      B.Variables.push_back(Var);
    }
  }
}

}  // namespace

bool ParseBoard(const std::string& Text, Board* Out, std::string* Error) {
  try {
    Board B;
    ParseInto(json::parse(Text), B);
    *Out = B;
    return true;
  } catch (const std::exception& E) {
    *Error = E.what();
    return false;
  }
}

bool LoadBoardFile(const std::string& Path, Board* Out, std::string* Error) {
  std::ifstream In(Path);
  if (!In) {
    *Error = "cannot open " + Path;
    return false;
  }
  std::stringstream Text;
  Text << In.rdbuf();
  return ParseBoard(Text.str(), Out, Error);
}

Board DefaultBoard() {
  Board B;
  std::string Error;
  if (!ParseBoard(kEmbeddedDefaultBoard, &B, &Error)) std::abort();
  return B;
}

BoardVariable* FindVariable(Board& B, const std::u16string& Name) {
  for (auto& V : B.Variables) {
    if (V.Name == Name) return &V;
  }
  return nullptr;
}

BoardPciFunction& AddPciId(Board& B, PciLocation Location, uint32_t VendorDevice) {
  RemovePci(B, Location);
  BoardPciFunction F;
  F.Location = Location;
  for (unsigned i = 0; i < 4; ++i) F.Config[i] = (VendorDevice >> (8 * i)) & 0xFF;
  B.Pci.push_back(F);
  return B.Pci.back();
}

void RemovePci(Board& B, PciLocation Location) {
  for (auto It = B.Pci.begin(); It != B.Pci.end(); ++It) {
    if (!(It->Location < Location) && !(Location < It->Location)) {
      B.Pci.erase(It);
      return;
    }
  }
}

}  // namespace sim
