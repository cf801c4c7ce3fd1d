// Prints the tables of the platform contract (docs/platform-contract.md)
// from the driver's own declarations: the protocols with their GUIDs and the
// positions of the members the driver uses, the GUIDs, the PCD tokens, the
// setup variables, the NVS, OpRegion, EC and CMOS fields and the fixed
// ports. Each table is one region, between the markers that
// tools/contract_regions.py finds in the document; the board profiles'
// windows come from zorvik-board-contract, built once per profile.
//
//   zorvik-platform-contract
#include <cstdio>
#include <string>
#include <vector>

#include "core/boot_status_byte.h"
#include "core/platform_components.h"
#include "core/setup_variables.h"
#include "display/igd_opregion.h"
#include "hw/pci_config.h"
#include "tools/contract_region.h"
#include "tools/guid_text.h"
#include "tools/module_interfaces.h"
#include "tools/platform_contract_tokens.h"
#include "uefi/simple_text_input.h"
#include "uefi/simple_text_output.h"

namespace {

using tools::ContractRegion;
using tools::Hex;

// A member the driver reads or calls, by its byte offset in the interface.
struct Member {
  const char* Name;
  size_t Offset;
};

struct ProtocolMembers {
  const char* Name;
  std::vector<Member> Members;
};

// Positions count pointer-sized slots from 0, as the function tables lie.
const std::vector<ProtocolMembers>& ProtocolMemberTable() {
  static const std::vector<ProtocolMembers> kTable = {
      {"NvsAreaProtocol", {{"Area (pointer to the NVS area)", offsetof(NVS_AREA_PROTOCOL, Area)}}},
      {"EcAccessProtocol", {{"Read", offsetof(EC_ACCESS_PROTOCOL, Read)}, {"Write", offsetof(EC_ACCESS_PROTOCOL, Write)}}},
      {"PanelPlatformProtocol",
       {{"ApplyPanelHook", offsetof(PANEL_PLATFORM_PROTOCOL, ApplyPanelHook)},
        {"IsSwitchableGraphics", offsetof(PANEL_PLATFORM_PROTOCOL, IsSwitchableGraphics)},
        {"GetBootStatusFlag", offsetof(PANEL_PLATFORM_PROTOCOL, GetBootStatusFlag)},
        {"SetSwitchState", offsetof(PANEL_PLATFORM_PROTOCOL, SetSwitchState)}}},
      {"PowerCycleProtocol",
       {{"RequestPowerCycle", offsetof(POWER_CYCLE_PROTOCOL, RequestPowerCycle)},
        {"LookupCycleData (called without This)", offsetof(POWER_CYCLE_PROTOCOL, LookupCycleData)}}},
      {"PcdTokenNumberProtocol",
       {{"Get32", offsetof(PCD_TOKEN_NUMBER_PROTOCOL, Get32)},
        {"Get64", offsetof(PCD_TOKEN_NUMBER_PROTOCOL, Get64)},
        {"Set8", offsetof(PCD_TOKEN_NUMBER_PROTOCOL, Set8)},
        {"Set32", offsetof(PCD_TOKEN_NUMBER_PROTOCOL, Set32)},
        {"Set64", offsetof(PCD_TOKEN_NUMBER_PROTOCOL, Set64)}}},
      {"EFI_PCD_PROTOCOL", {{"Get64", offsetof(EFI_PCD_PROTOCOL, Get64)}, {"Set64", offsetof(EFI_PCD_PROTOCOL, Set64)}}},
      {"EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL",
       {{"ConvertTextToDevicePath", offsetof(EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL, ConvertTextToDevicePath)}}},
      {"EFI_EDID_DISCOVERED_PROTOCOL",
       {{"SizeOfEdid (UINT32)", offsetof(EFI_EDID_DISCOVERED_PROTOCOL, SizeOfEdid)},
        {"Edid", offsetof(EFI_EDID_DISCOVERED_PROTOCOL, Edid)}}},
      {"IGD OpRegion protocol", {{"OpRegion (pointer to the OpRegion)", offsetof(IGD_OPREGION_PROTOCOL, OpRegion)}}},
      {"EFI_LEGACY_BIOS_PROTOCOL", {{"Int86", offsetof(EFI_LEGACY_BIOS_PROTOCOL, Int86)}}},
      {"EFI_PCI_IO_PROTOCOL",
       {{"Pci.Read", offsetof(EFI_PCI_IO_PROTOCOL, Pci) + offsetof(EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS, Read)},
        {"Pci.Write", offsetof(EFI_PCI_IO_PROTOCOL, Pci) + offsetof(EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS, Write)},
        {"Attributes", offsetof(EFI_PCI_IO_PROTOCOL, Attributes)}}},
      {"EFI_SMM_BASE2_PROTOCOL",
       {{"InSmm", offsetof(EFI_SMM_BASE2_PROTOCOL, InSmm)},
        {"GetSmstLocation", offsetof(EFI_SMM_BASE2_PROTOCOL, GetSmstLocation)}}},
      {"EFI_SMM_COMMUNICATION_PROTOCOL", {{"Communicate", offsetof(EFI_SMM_COMMUNICATION_PROTOCOL, Communicate)}}},
  };
  return kTable;
}

// "0: Read, 1: Write"
std::string MemberList(const std::vector<Member>& Members) {
  std::string Text;
  for (const Member& Used : Members) {
    Text += (Text.empty() ? "" : ", ") + std::to_string(Used.Offset / sizeof(VOID*)) + ": " + Used.Name;
  }
  return Text;
}

std::string Usages(const tools::Usage (&Uses)[3]) {
  std::string Text;
  for (const tools::Usage& Use : Uses) {
    if (!Use.Kind) break;
    Text += std::string(Text.empty() ? "" : "; ") + Use.Why;
  }
  return Text;
}

void Protocols(ContractRegion& Out) {
  Out.Row({"Protocol", "GUID", "Members used (position: name)", "When"});
  Out.Rule(4);
  for (const tools::ModuleInterface& Protocol : tools::kModuleProtocols) {
    std::string Members = "none: only its installation counts";
    for (const ProtocolMembers& Entry : ProtocolMemberTable()) {
      if (std::string(Entry.Name) == Protocol.Name) Members = MemberList(Entry.Members);
    }
    Out.Row({std::string("`") + Protocol.Name + "`", tools::GuidText(Protocol.Guid), Members, Usages(Protocol.Uses)});
  }
}

// "SOMETIMES_PRODUCES Variable:L"ConErr": deleted after ...", each usage
// as the module description states it.
std::string TypedUsages(const tools::Usage (&Uses)[3]) {
  std::string Text;
  for (const tools::Usage& Use : Uses) {
    if (!Use.Kind) break;
    Text += std::string(Text.empty() ? "" : "; ") + Use.Kind + " " + Use.Type + ": " + Use.Why;
  }
  return Text;
}

// The consoles of the system table, through which the battery warning is
// shown and its Esc read; reached by the table's pointers, never located.
void Consoles(ContractRegion& Out) {
  const ProtocolMembers kConsoles[] = {
      {"`ConOut`: EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL",
       {{"OutputString", offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, OutputString)},
        {"SetAttribute", offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, SetAttribute)},
        {"ClearScreen", offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, ClearScreen)},
        {"SetCursorPosition", offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, SetCursorPosition)}}},
      {"`ConIn`: EFI_SIMPLE_TEXT_INPUT_PROTOCOL",
       {{"ReadKeyStroke", offsetof(EFI_SIMPLE_TEXT_INPUT_PROTOCOL, ReadKeyStroke)},
        {"WaitForKey (an event, waited on with WaitForEvent)", offsetof(EFI_SIMPLE_TEXT_INPUT_PROTOCOL, WaitForKey)}}},
  };
  Out.Row({"Console of the system table", "Members used (position: name)"});
  Out.Rule(2);
  for (const ProtocolMembers& Console : kConsoles) Out.Row({Console.Name, MemberList(Console.Members)});
}

void Guids(ContractRegion& Out) {
  Out.Row({"GUID of", "GUID", "Use"});
  Out.Rule(3);
  for (const tools::ModuleInterface& Guid : tools::kModuleGuids) {
    Out.Row({Guid.Name, tools::GuidText(Guid.Guid), TypedUsages(Guid.Uses)});
  }
}

void PcdTokens(ContractRegion& Out) {
  Out.Row({"Token", "Reached through", "Size", "Read", "Written"});
  Out.Rule(5);
  for (const tools::ContractPcdToken& Entry : tools::kContractPcdTokens) {
    Out.Row({std::to_string(Entry.Token), "`PcdTokenNumberProtocol`, local token number",
             std::to_string(Entry.Bits / 8) + (Entry.Bits == 8 ? " byte" : " bytes") + " (UINT" +
                 std::to_string(Entry.Bits) + ")",
             Entry.Read, Entry.Written});
  }
  Out.Row({Hex(tools::kBootScriptControlPcd.TokenNumber, 0) + " of " + tools::GuidText(kBootScriptPcdTokenSpaceGuid),
           "`EFI_PCD_PROTOCOL` (DynamicEx)", "8 bytes (UINT64)", "`Get64` at every start",
           "`Set64`: the control block this image created; back to 0 when its start fails"});
}

struct Variable {
  const char* Name;
  const EFI_GUID* Guid;
  std::string Size;
  std::string Read;
  std::string Written;
};

std::string Byte(UINTN Offset) { return "byte " + std::to_string(Offset); }

void Variables(ContractRegion& Out) {
  const Variable kVariables[] = {
      {"SaSetup", &kSaSetupGuid,
       std::to_string(kSaSetupSize) + " bytes read; at least " + std::to_string(kSaSetupMinimumSize),
       Byte(kSaSetupPrimaryDisplay) + " (primary display)", "never"},
      {"ZorvikConfig", &kZorvikConfigGuid,
       std::to_string(kZorvikConfigSize) + " bytes read; at least " + std::to_string(kZorvikConfigMinimumSize),
       Byte(kZorvikConfigDisplaySetting) + " bits 0-3 (display setting), " + Byte(kZorvikConfigSwitchableState) +
           " (switchable graphics at the last change), " + Byte(kZorvikConfigSwitchSelect) + " (switch select)",
       Byte(kZorvikConfigSwitchableState) + " when switchable graphics changed: the bytes read written back, " +
           "with the attributes read"},
      {"ZorvikScratchData", &kZorvikScratchDataGuid, std::to_string(kZorvikScratchDataSize) + " bytes read",
       "none: only whether it reads", "never"},
      {"LBC", &kZorvikConfigGuid,
       std::to_string(kLbcSize) + " bytes read; at least " + std::to_string(kLbcMinimumSize),
       Byte(kLbcMode) + " (1: panel console paths and the PCD values of the first configuration)", "never"},
      {"ConOut", &EFI_GLOBAL_VARIABLE, "as stored", "every instance",
       "an instance appended for the console path chosen; deleted after a switchable-graphics change"},
      {"ConErr", &EFI_GLOBAL_VARIABLE, "-", "never", "deleted after a switchable-graphics change"},
  };
  Out.Row({"Variable", "Vendor GUID", "Size", "Bytes read", "Bytes written"});
  Out.Rule(5);
  for (const Variable& Entry : kVariables) {
    Out.Row({std::string("\"") + Entry.Name + "\"", tools::GuidText(*Entry.Guid), Entry.Size, Entry.Read, Entry.Written});
  }
}

struct Field {
  const char* Name;
  size_t Offset;
  size_t Size;
  std::string Written;
};

void Fields(ContractRegion& Out, const std::vector<Field>& Table) {
  Out.Row({"Offset", "Bytes", "Field", "What the driver writes"});
  Out.Rule(4);
  for (const Field& Entry : Table) {
    Out.Row({Hex(Entry.Offset, 0), std::to_string(Entry.Size), std::string("`") + Entry.Name + "`", Entry.Written});
  }
}

#define ZORVIK_FIELD(Type, Member) offsetof(Type, Member), sizeof(Type::Member)

void NvsFields(ContractRegion& Out) {
  Fields(Out, {
                  {"DgpuDeviceId", ZORVIK_FIELD(PLATFORM_NVS_AREA, DgpuDeviceId),
                   "at ready-to-boot, with a discrete GPU: its vendor and device ID"},
                  {"DisplayFeatures", ZORVIK_FIELD(PLATFORM_NVS_AREA, DisplayFeatures),
                   "OR " + Hex(kDisplayFeaturesIntegratedGpu, 4) + " with an integrated GPU; other bits kept"},
                  {"PanelIndex", ZORVIK_FIELD(PLATFORM_NVS_AREA, PanelIndex), "the panel record chosen, 0-2"},
                  {"DisplayControlByte", ZORVIK_FIELD(PLATFORM_NVS_AREA, DisplayControlByte),
                   Hex(kDisplayControlAllOutputs, 2)},
                  {"PanelHookFlags", ZORVIK_FIELD(PLATFORM_NVS_AREA, PanelHookFlags),
                   "OR 1 when ApplyPanelHook returned non-zero; other bits kept"},
                  {"PanelHookBlock", kPanelHookBlockOffset, kPanelHookBlockSize,
                   "its address goes to ApplyPanelHook; only PanelHActive in it is written"},
                  {"GraphicsMode", ZORVIK_FIELD(PLATFORM_NVS_AREA, GraphicsMode),
                   "01h, or 10h + 1 (integrated GPU) + 2 (discrete GPU) with switchable graphics"},
                  {"PanelHActive", ZORVIK_FIELD(PLATFORM_NVS_AREA, PanelHActive), "the panel's horizontal pixels"},
                  {"PanelRecord", ZORVIK_FIELD(PLATFORM_NVS_AREA, PanelRecord), "the panel record, key byte included"},
                  {"PanelEdid", ZORVIK_FIELD(PLATFORM_NVS_AREA, PanelEdid), "the panel's EDID block 0"},
              });
}

void OpRegionFields(ContractRegion& Out) {
  Fields(Out, {
                  {"TIDX", ZORVIK_FIELD(IGD_OPREGION, TIDX), "0"},
                  {"CLID", ZORVIK_FIELD(IGD_OPREGION, CLID), "1 with the lid open (EC 46h bit 2), else 0"},
                  {"CDCK", ZORVIK_FIELD(IGD_OPREGION, CDCK), "0"},
                  {"BCLP", ZORVIK_FIELD(IGD_OPREGION, BCLP), Hex(kBclpValid | 0xFF, 8)},
                  {"BCLM", ZORVIK_FIELD(IGD_OPREGION, BCLM), "20 brightness levels for the panel's class"},
                  {"mailbox 5", ZORVIK_FIELD(IGD_OPREGION, Mailbox5), "zeroed, then PHED and BDDC"},
                  {"PHED", offsetof(IGD_OPREGION, Mailbox5.PHED), sizeof(IGD_OPREGION_MAILBOX5::PHED), "1"},
                  {"BDDC", offsetof(IGD_OPREGION, Mailbox5.BDDC), sizeof(IGD_OPREGION_MAILBOX5::BDDC),
                   "PanelEdid in its first 128 bytes, the rest 0"},
              });
}

void EcRegisters(ContractRegion& Out) {
  struct Register {
    const char* Name;
    UINT8 Number;
    const char* Use;
  };
  const Register kRegisters[] = {
      {"EcGraphicsControl", EcGraphicsControl,
       "read, and written back with bit 6 cleared, when switchable graphics finds no PEG port"},
      {"EcBattery1Status", EcBattery1Status, "read at ready-to-boot: bit 7 present, bit 3 failed authentication"},
      {"EcBattery2Status", EcBattery2Status, "the same for battery 2"},
      {"EcSystemStatus", EcSystemStatus, "read: bit 2 lid open"},
      {"EcBattery1Auth", EcBattery1Auth, "read at ready-to-boot: bit 4, a kind the system does not support"},
      {"EcBattery2Auth", EcBattery2Auth, "the same for battery 2"},
  };
  Out.Row({"Register", "Name", "Use"});
  Out.Rule(3);
  for (const Register& Entry : kRegisters) Out.Row({Hex(Entry.Number, 2), std::string("`") + Entry.Name + "`", Entry.Use});
}

void Cmos(ContractRegion& Out) {
  Out.Row({"Bits of CMOS " + Hex(kCmosBootStatusByte, 2), "Value"});
  Out.Rule(2);
  Out.Row({"0-3 (" + Hex(kBootStatusDisplaySettingMask, 2) + ")", "\"ZorvikConfig\" byte 14 bits 0-3; 0 when setup was not read"});
  Out.Row({"4 (" + Hex(kBootStatusLidOpen, 2) + ")", "lid open (EC 46h bit 2)"});
  Out.Row({"5 (" + Hex(kBootStatusPlatformFlag, 2) + ")", "GetBootStatusFlag returned non-zero"});
  Out.Row({"6-7", "0"});
  Out.Row({"written", "index " + Hex(kCmosBootStatusByte, 2) + " to port " + Hex(kCmosIndexPort, 2) +
                          ", then the byte to port " + Hex(kCmosDataPort, 2) + ", on every boot"});
}

void FixedPorts(ContractRegion& Out) {
  Out.Row({"Port", "Use"});
  Out.Rule(2);
  Out.Row({Hex(hw::kPciConfigAddressPort, 0), "PCI CONFIG_ADDRESS, 32-bit; saved and put back around each access"});
  Out.Row({Hex(hw::kPciConfigDataPort, 0) + "-" + Hex(hw::kPciConfigDataPort + 3, 0),
           "PCI CONFIG_DATA, by the width of the access"});
  Out.Row({Hex(kCmosIndexPort, 0) + ", " + Hex(kCmosDataPort, 0), "CMOS index and data: byte " +
                                                                       Hex(kCmosBootStatusByte, 2) + " only"});
}

}  // namespace

int main() {
  const std::pair<const char*, void (*)(ContractRegion&)> kRegions[] = {
      {"protocols", Protocols}, {"consoles", Consoles}, {"guids", Guids},         {"pcd-tokens", PcdTokens}, {"variables", Variables},
      {"nvs", NvsFields},       {"opregion", OpRegionFields}, {"ec", EcRegisters},   {"cmos", Cmos},
      {"fixed-ports", FixedPorts},
  };
  for (const auto& [Name, Write] : kRegions) {
    ContractRegion Region(Name);
    Write(Region);
    std::fputs(Region.Text().c_str(), stdout);
  }
  return 0;
}
