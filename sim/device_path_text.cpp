#include "sim/device_path_text.h"

#include <cstdio>
#include <cstring>

#include "sim/number_text.h"
#include "uefi/device_path.h"

namespace sim {
namespace {

// PciRoot is shorthand for Acpi with this product: PciRoot(0x0) and Acpi(PNP0A03,0x0) give the
// same bytes, and NodeText prints both as PciRoot.
constexpr uint16_t kPciHostBridgePnpId = 0x0A03;

std::optional<uint32_t> ParseUint32(const std::string& Text) {
  const auto Value = ParseNumberText(Text);
  if (!Value || *Value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<uint32_t>(*Value);
}

// "PNP0A03": the vendor PNP and four hexadecimal digits of product.
std::optional<uint32_t> ParseEisaPnpId(const std::string& Text) {
  if (Text.size() != 7 || Text.compare(0, 3, "PNP") != 0) return std::nullopt;
  const auto Product = ParseNumberText("0x" + Text.substr(3));
  if (!Product) return std::nullopt;
  return EisaPnpId(static_cast<uint16_t>(*Product));
}

template <typename Node>
void Append(std::vector<uint8_t>& Out, Node N, uint8_t Type, uint8_t SubType) {
  // N is a copy, so the caller can leave its header empty. The length is stored low byte first and
  // covers the header as well.
  N.Header.Type = Type;
  N.Header.SubType = SubType;
  N.Header.Length[0] = sizeof(Node) & 0xFF;
  N.Header.Length[1] = sizeof(Node) >> 8;
  const auto* Bytes = reinterpret_cast<const uint8_t*>(&N);
  Out.insert(Out.end(), Bytes, Bytes + sizeof(Node));
}

void AppendEnd(std::vector<uint8_t>& Out, uint8_t SubType) {
  Out.insert(Out.end(), {END_DEVICE_PATH_TYPE, SubType, kEndDevicePathNodeLength, 0});
}

// Splits at Separator outside parentheses; fails on unbalanced ones.
std::optional<std::vector<std::string>> SplitTopLevel(const std::string& Text, char Separator) {
  // Starts with one empty part, so an empty text or a doubled separator yields an empty part,
  // which AppendNode then refuses.
  std::vector<std::string> Parts(1);
  int Depth = 0;
  for (char c : Text) {
    if (c == '(') ++Depth;
    // Fails as soon as a parenthesis closes too early, so ")(" is caught although its counts
    // balance.
    if (c == ')' && --Depth < 0) return std::nullopt;
    if (c == Separator && Depth == 0) {
      Parts.emplace_back();
    } else {
      Parts.back() += c;
    }
  }
  if (Depth != 0) return std::nullopt;
  return Parts;
}

bool AppendNode(std::vector<uint8_t>& Out, const std::string& Text) {
  const size_t Open = Text.find('(');
  if (Open == std::string::npos || Open == 0 || Text.back() != ')') return false;
  const std::string Name = Text.substr(0, Open);
  const std::string Inside = Text.substr(Open + 1, Text.size() - Open - 2);
  if (Inside.find_first_of("()") != std::string::npos) return false;
  std::vector<std::string> Args(1);
  for (char c : Inside) {
    if (c == ',') {
      Args.emplace_back();
    } else {
      Args.back() += c;
    }
  }

  if (Name == "Acpi" && Args.size() == 2) {
    const auto Hid = ParseEisaPnpId(Args[0]);
    const auto Uid = ParseUint32(Args[1]);
    if (!Hid || !Uid) return false;
    Append(Out, ACPI_HID_DEVICE_PATH{{}, *Hid, *Uid}, ACPI_DEVICE_PATH, ACPI_DP);
    return true;
  }
  if (Name == "PciRoot" && Args.size() == 1) {
    const auto Uid = ParseUint32(Args[0]);
    if (!Uid) return false;
    Append(Out, ACPI_HID_DEVICE_PATH{{}, EisaPnpId(kPciHostBridgePnpId), *Uid}, ACPI_DEVICE_PATH, ACPI_DP);
    return true;
  }
  if (Name == "Pci" && Args.size() == 2) {
    const auto Device = ParseNumberText(Args[0]);
    const auto Function = ParseNumberText(Args[1]);
    if (!Device || !Function || *Device > 31 || *Function > 7) return false;
    Append(Out, PCI_DEVICE_PATH{{}, static_cast<UINT8>(*Function), static_cast<UINT8>(*Device)}, HARDWARE_DEVICE_PATH,
           HW_PCI_DP);
    return true;
  }
  if (Name == "AcpiAdr" && Args.size() == 1) {
    const auto Adr = ParseUint32(Args[0]);
    if (!Adr) return false;
    Append(Out, ACPI_ADR_DEVICE_PATH{{}, *Adr}, ACPI_DEVICE_PATH, ACPI_ADR_DP);
    return true;
  }
  return false;
}

bool AppendInstance(std::vector<uint8_t>& Out, const std::string& Text) {
  const auto Nodes = SplitTopLevel(Text, '/');
  if (!Nodes) return false;
  for (const std::string& Node : *Nodes) {
    // Nodes already appended stay in Out after a failure, so callers must throw Out away.
    if (!AppendNode(Out, Node)) return false;
  }
  return true;
}

// Both values are passed as unsigned long long, so a pattern may hold at most two conversions,
// each with the ll length. A B the pattern does not use is ignored.
std::string Format(const char* Pattern, uint64_t A, uint64_t B = 0) {
  char Buffer[64];
  std::snprintf(Buffer, sizeof(Buffer), Pattern, static_cast<unsigned long long>(A),
                static_cast<unsigned long long>(B));
  return Buffer;
}

uint32_t Load32(const uint8_t* Bytes) {
  uint32_t Value;
  // Copied because a node need not be aligned: a 6-byte Pci node puts the next one off a 4-byte
  // boundary.
  std::memcpy(&Value, Bytes, sizeof(Value));
  return Value;
}

std::string NodeText(const uint8_t* Node, uint16_t Length) {
  const uint8_t Type = Node[0], SubType = Node[1];
  if (Type == ACPI_DEVICE_PATH && SubType == ACPI_DP && Length == sizeof(ACPI_HID_DEVICE_PATH)) {
    const uint32_t Hid = Load32(Node + 4), Uid = Load32(Node + 8);
    if (Hid == EisaPnpId(kPciHostBridgePnpId)) return Format("PciRoot(0x%llX)", Uid);
    // The low half of the number is the vendor and the high half the product, so comparing with
    // product 0 tests for PNP alone. Other vendors fall through to the generic form.
    if ((Hid & 0xFFFF) == EisaPnpId(0)) return Format("Acpi(PNP%04llX,0x%llX)", Hid >> 16, Uid);
  }
  if (Type == HARDWARE_DEVICE_PATH && SubType == HW_PCI_DP && Length == sizeof(PCI_DEVICE_PATH)) {
    return Format("Pci(0x%llX,0x%llX)", Node[5], Node[4]);
  }
  // Takes one or more 32-bit addresses after the 4-byte header: a length of 12 prints two.
  // AppendNode reads back only the form with one.
  if (Type == ACPI_DEVICE_PATH && SubType == ACPI_ADR_DP && Length >= 8 && Length % 4 == 0) {
    std::string Text = "AcpiAdr(";
    for (uint16_t At = 4; At < Length; At += 4) Text += Format(At == 4 ? "0x%llX" : ",0x%llX", Load32(Node + At));
    return Text + ")";
  }
  // Any other type, or a known type with an unexpected length, keeps its data as hexadecimal
  // bytes.
  std::string Text = Format("Path(%llu,%llu,", Type, SubType);
  for (uint16_t At = 4; At < Length; ++At) Text += Format("%02llX", Node[At]);
  return Text + ")";
}

}  // namespace

// "PciRoot(0x0)/Pci(0x2,0x0)" gives 12 + 6 + 4 = 22 bytes, the last 4 being the end node.
std::optional<std::vector<uint8_t>> DevicePathFromText(const std::string& Text) {
  std::vector<uint8_t> Out;
  if (!AppendInstance(Out, Text)) return std::nullopt;
  AppendEnd(Out, END_ENTIRE_DEVICE_PATH_SUBTYPE);
  return Out;
}

std::optional<std::vector<uint8_t>> MultiInstanceDevicePathFromText(const std::string& Text) {
  const auto Instances = SplitTopLevel(Text, ',');
  if (!Instances) return std::nullopt;
  std::vector<uint8_t> Out;
  for (size_t i = 0; i < Instances->size(); ++i) {
    if (!AppendInstance(Out, (*Instances)[i])) return std::nullopt;
    // Only the last instance gets the end of the entire path; the earlier ones end in a node that
    // says another instance follows.
    AppendEnd(Out, i + 1 == Instances->size() ? END_ENTIRE_DEVICE_PATH_SUBTYPE : END_INSTANCE_DEVICE_PATH_SUBTYPE);
  }
  return Out;
}

std::string DevicePathToText(const uint8_t* Bytes, size_t Size) {
  std::string Text;
  bool NodeBefore = false;
  for (size_t At = 0;;) {
    // At never exceeds Size, since each step is checked against the bytes left, so the subtraction
    // cannot wrap. The four bytes are needed to read the next header.
    if (Size - At < 4) return Text + Format("(no end node within %llu bytes)", Size);
    const uint16_t Length = static_cast<uint16_t>(Bytes[At + 2] | (Bytes[At + 3] << 8));
    // A length below 4 would not cover the header, and 0 would keep the loop on the same node for
    // ever.
    if (Length < 4 || Length > Size - At) return Text + Format("(broken node at byte %llu)", At);
    const uint8_t Type = Bytes[At], SubType = Bytes[At + 1];
    if (Type == END_DEVICE_PATH_TYPE && SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      if (At + Length < Size) Text += Format(" (%llu bytes after the end node)", Size - At - Length);
      return Text;
    }
    if (Type == END_DEVICE_PATH_TYPE && SubType == END_INSTANCE_DEVICE_PATH_SUBTYPE) {
      Text += ",";
      // The first node after a comma gets no slash before it.
      NodeBefore = false;
    } else {
      Text += (NodeBefore ? "/" : "") + NodeText(Bytes + At, Length);
      NodeBefore = true;
    }
    At += Length;
  }
}

}  // namespace sim
