#include "sim/board.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "sim/board_json.h"
#include "sim/pch_gpio.h"
#include "sim/pci_header.h"
#include "sim/pci_io.h"
#include "sim/console.h"
#include "sim/device_path_text.h"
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

// An offset in a function's 4 KiB configuration space.
uint16_t ConfigOffset(uint64_t Offset) {
  if (Offset >= 0x1000) throw std::invalid_argument("configuration offset beyond 4 KiB");
  return static_cast<uint16_t>(Offset);
}

std::vector<uint16_t> ConfigOffsets(const json& List) {
  std::vector<uint16_t> Offsets;
  for (const json& Offset : List) Offsets.push_back(ConfigOffset(Number(Offset)));
  return Offsets;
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

// "token_spaces": { "<GUID>": { "<token>": value } }
void ReadPcdTokenSpaces(const json& Spaces, Board& B) {
  for (const auto& [GuidText, Tokens] : Spaces.items()) {
    BoardPcdEntry Entry;
    if (!ParseGuid(GuidText, &Entry.TokenSpace)) throw std::invalid_argument("bad token space GUID " + GuidText);
    for (const auto& [Key, Value] : Tokens.items()) {
      Entry.Token = std::stoull(Key, nullptr, 0);
      Entry.Value = Number(Value);
      B.PcdTokenSpaces.push_back(Entry);
    }
  }
}

void ReadSmm(const json& S, Board& B) {
  B.SmmCommunicationPresent = S.value("communication", B.SmmCommunicationPresent);
  B.LockBoxKeeperPresent = S.value("lock_box_keeper", B.LockBoxKeeperPresent);
  B.SmmBase2Present = S.value("base2", B.SmmBase2Present);
  B.InSmram = S.value("in_smram", B.InSmram);
  if (S.contains("dxe_smm_ready_to_lock")) {
    const std::string When = S["dxe_smm_ready_to_lock"].get<std::string>();
    if (When == "never") {
      B.DxeSmmReadyToLock = Board::ReadyToLock::Never;
    } else if (When == "at_start") {
      B.DxeSmmReadyToLock = Board::ReadyToLock::AtStart;
    } else if (When == "before_ready_to_boot") {
      B.DxeSmmReadyToLock = Board::ReadyToLock::BeforeReadyToBoot;
    } else {
      throw std::invalid_argument("dxe_smm_ready_to_lock is never, at_start or before_ready_to_boot, not " + When);
    }
  }
}

// "pci_io": false for a function without EFI_PCI_IO_PROTOCOL, or its
// attributes: { "supported": "0x4071C", "current": "0x71C" }.
void ReadPciIo(const json& P, BoardPciFunction& F) {
  if (P.is_boolean()) {
    F.HasPciIo = P.get<bool>();
    return;
  }
  if (P.contains("supported")) F.PciIoSupported = Number(P["supported"]);
  if (P.contains("current")) F.PciIoCurrent = Number(P["current"]);
}

void ReadBar0Registers(const json& Registers, BoardPciFunction& F) {
  for (const auto& [Key, Value] : Registers.items()) {
    const uint64_t Offset = std::stoull(Key, nullptr, 0);
    const unsigned Width = ByteWidth(Value);
    if (Offset + Width > BoardPciFunction::kBar0WindowSize) {
      throw std::invalid_argument("BAR0 register beyond the window");
    }
    const uint64_t N = Number(Value);
    for (unsigned i = 0; i < Width; ++i) F.Bar0Registers[static_cast<uint32_t>(Offset + i)] = (N >> (8 * i)) & 0xFF;
  }
}

// "keys": ["a", "Enter", "Esc", { "scan": "0x0B", "char": "0" }]
void ReadKeys(const json& Keys, Board& B) {
  B.Keys.clear();
  for (const json& K : Keys) {
    if (K.is_object()) {
      B.Keys.push_back({static_cast<uint16_t>(Number(K.at("scan"))), static_cast<char16_t>(Number(K.at("char")))});
      continue;
    }
    const auto Key = KeyFromName(K.get<std::string>());
    if (!Key) throw std::invalid_argument("unknown key: " + K.get<std::string>());
    B.Keys.push_back(*Key);
  }
}

DebugUartState ParseDebugUartState(const std::string& Name) {
  if (Name == "working") return DebugUartState::Working;
  if (Name == "absent") return DebugUartState::Absent;
  if (Name == "never_ready") return DebugUartState::NeverReady;
  throw std::invalid_argument("debug_uart is working, absent or never_ready, not " + Name);
}

NotifyOrder ParseNotifyOrder(const std::string& Name) {
  if (Name == "signal") return NotifyOrder::Signal;
  if (Name == "reverse") return NotifyOrder::Reverse;
  throw std::invalid_argument("unknown notify_order: " + Name);
}

// A board file lists hardware that can exist: every function it lists
// answers, so one behind a bridge needs a bridge that decodes its bus.
void CheckEveryPciFunctionAnswers(const Board& B) {
  Trace UnusedTrace;
  Violations UnusedViolations;
  Faults NoFaults;
  Machine M(UnusedTrace, UnusedViolations, NoFaults);
  for (const BoardPciFunction& F : B.Pci) {
    PciFunction& Function = M.AddPciFunction(F.Location);
    for (const auto& [Offset, Value] : F.Config) Function.Config[Offset] = Value;
  }
  for (const BoardPciFunction& F : B.Pci) {
    if (M.AnsweringPciFunction(F.Location) == nullptr) {
      throw std::invalid_argument("PCI function " + LocationText(F.Location) + " lies on a bus no bridge decodes");
    }
  }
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
    if (F.contains("notify_order")) B.NotifyFunctionOrder = ParseNotifyOrder(F["notify_order"].get<std::string>());
  }
  if (J.contains("cpu")) {
    const json& C = J["cpu"];
    if (C.contains("tsc_hz")) B.TscHz = Number(C["tsc_hz"]);
    if (C.contains("pm_timer_start")) B.PmTimerStart = Number(C["pm_timer_start"]) & 0xFFFFFF;
    if (C.contains("pm_timer_stuck")) B.PmTimerStuck = static_cast<uint32_t>(Number(C["pm_timer_stuck"]));
    if (C.contains("interrupts_enabled")) B.InterruptsEnabled = C["interrupts_enabled"].get<bool>();
  }
  if (J.contains("debug_uart")) B.DebugUart = ParseDebugUartState(J["debug_uart"].get<std::string>());
  if (J.contains("debug_uart_baud")) {
    const uint64_t Baud = Number(J["debug_uart_baud"]);
    if (Baud == 0 || Baud > 0xFFFFFFFF) throw std::invalid_argument("debug_uart_baud is a rate in baud, above 0");
    B.DebugUartBaud = static_cast<uint32_t>(Baud);
  }
  if (J.contains("pci")) {
    B.Pci.clear();
    for (const json& P : J["pci"]) {
      BoardPciFunction F;
      F.Location = ParseLocation(P.at("location").get<std::string>());
      if (P.contains("config")) {
        for (const auto& [Key, Value] : P["config"].items()) {
          const uint16_t Offset = ConfigOffset(std::stoul(Key, nullptr, 0));
          ConfigOffset(Offset + ByteWidth(Value) - 1);
          PutLittleEndian(F.Config, Offset, Value);
        }
      }
      if (P.contains("read_only")) F.ReadOnly = ConfigOffsets(P["read_only"]);
      if (P.contains("writable")) F.Writable = ConfigOffsets(P["writable"]);
      for (uint16_t Offset : F.Writable) {
        if (std::find(F.ReadOnly.begin(), F.ReadOnly.end(), Offset) != F.ReadOnly.end()) {
          throw std::invalid_argument("configuration offset both read_only and writable");
        }
      }
      if (P.contains("pci_io")) ReadPciIo(P["pci_io"], F);
      if (P.contains("bar0_registers")) ReadBar0Registers(P["bar0_registers"], F);
      B.Pci.push_back(F);
    }
    CheckEveryPciFunctionAnswers(B);
  }
  if (J.contains("cmos")) ReadByteMap(J["cmos"], B.Cmos);
  if (J.contains("gpio")) {
    const json& G = J["gpio"];
    if (G.contains("series")) B.GpioSeries = Number(G["series"]);
    if (G.contains("board_id")) SetBoardIdStraps(B, Number(G["board_id"]) & 0x0F);
    if (G.contains("pads")) {
      const PchGpio Layout(B.GpioSeries);
      for (const auto& [Key, Value] : G["pads"].items()) {
        const uint32_t Pad = std::stoul(Key, nullptr, 0);
        if (!Layout.HasPad(Pad)) throw std::invalid_argument("no pad " + Key + " in the GPIO series");
        B.GpioPads[Pad] = Number(Value);
      }
    }
  }
  if (J.contains("components")) {
    const json& C = J["components"];
    B.NvsAreaPresent = C.value("nvs_area", B.NvsAreaPresent);
    B.EcPresent = C.value("ec", B.EcPresent);
    B.PanelPlatformPresent = C.value("panel_platform", B.PanelPlatformPresent);
    B.PcdTokenNumberPresent = C.value("pcd_token_number", B.PcdTokenNumberPresent);
    B.DevicePathFromTextPresent = C.value("device_path_from_text", B.DevicePathFromTextPresent);
    B.PcdProtocolPresent = C.value("pcd_protocol", B.PcdProtocolPresent);
  }
  if (J.contains("nvs")) {
    for (const auto& [Key, Value] : J["nvs"].items()) PutLittleEndian(B.NvsBytes, std::stoul(Key, nullptr, 0), Value);
  }
  if (J.contains("ec") && J["ec"].contains("registers")) ReadByteMap(J["ec"]["registers"], B.EcRegisters);
  if (J.contains("panel_platform")) {
    const json& P = J["panel_platform"];
    if (P.contains("switchable_graphics")) B.SwitchableGraphics = Number(P["switchable_graphics"]);
    if (P.contains("boot_status_flag")) B.BootStatusFlag = Number(P["boot_status_flag"]);
    if (P.contains("panel_hook_result")) B.PanelHookResult = Number(P["panel_hook_result"]);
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
  if (J.contains("pcd") && J["pcd"].contains("token_spaces")) ReadPcdTokenSpaces(J["pcd"]["token_spaces"], B);
  if (J.contains("boot_script")) {
    B.BootScriptControlByAnotherModule =
        J["boot_script"].value("control_block_by_another_module", B.BootScriptControlByAnotherModule);
  }
  if (J.contains("smm")) ReadSmm(J["smm"], B);
  if (J.contains("console") && J["console"].contains("keys")) ReadKeys(J["console"]["keys"], B);
  if (J.contains("variables")) {
    B.Variables.clear();
    for (const json& V : J["variables"]) {
      BoardVariable Var;
      Var.Name = Utf8ToUtf16(V.at("name").get<std::string>());
      if (!ParseGuid(V.at("guid").get<std::string>(), &Var.Guid)) throw std::invalid_argument("bad GUID");
      Var.Attributes = V.contains("attributes") ? Number(V["attributes"]) : 7;
      Var.WriteProtected = V.value("write_protected", false);
      Var.Data.assign(V.contains("size") ? Number(V["size"]) : 0, 0);
      if (V.contains("device_path")) {
        const auto Path = MultiInstanceDevicePathFromText(V["device_path"].get<std::string>());
        if (!Path || V.contains("size") || V.contains("bytes")) throw std::invalid_argument("bad device_path variable");
        Var.Data = *Path;
      }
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
  ParseDisplayBoard(J, B);
}

}  // namespace

uint64_t BoardNumber(const json& Value) { return Number(Value); }
unsigned BoardByteWidth(const json& Value) { return ByteWidth(Value); }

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

BoardPciFunction& AddPciBridge(Board& B, PciLocation Location, uint32_t VendorDevice, uint8_t Secondary,
                               uint8_t Subordinate) {
  BoardPciFunction& F = AddPciId(B, Location, VendorDevice);
  F.Config[0x0A] = 0x04;  // PCI-to-PCI bridge
  F.Config[0x0B] = 0x06;
  F.Config[kPciHeaderTypeRegister] = kPciHeaderTypeBridge;
  F.Config[kPciPrimaryBusRegister] = Location.Bus;
  F.Config[kPciSecondaryBusRegister] = Secondary;
  F.Config[kPciSubordinateBusRegister] = Subordinate;
  return F;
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
