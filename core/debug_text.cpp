// Debug back end of the texts of core/debug_text.h.
#include "core/debug_text.h"

#include "uefi/device_path.h"
#include "uefi/status_names.h"

namespace {

// Appends to a fixed buffer, always NUL-terminated; text that does not fit
// is cut and the buffer ends in "...".
class TextWriter {
 public:
  TextWriter(char* Buffer, UINTN Capacity) : buffer_(Buffer), capacity_(Capacity) { buffer_[0] = '\0'; }
  ~TextWriter() {
    if (!cut_) return;
    for (UINTN i = 0; i < 3; ++i) buffer_[capacity_ - 4 + i] = '.';
  }

  void Put(char Character) {
    if (length_ + 1 >= capacity_) {
      cut_ = true;
      return;
    }
    buffer_[length_++] = Character;
    buffer_[length_] = '\0';
  }
  void PutText(const char* Text) {
    for (; *Text != '\0'; ++Text) Put(*Text);
  }
  // Value in upper-case hexadecimal, at least Digits digits.
  void PutHex(UINT64 Value, UINTN Digits = 1) {
    char Reversed[16];
    UINTN Count = 0;
    do {
      Reversed[Count++] = "0123456789ABCDEF"[Value & 0xF];
      Value >>= 4;
    } while (Value != 0 || Count < Digits);
    while (Count != 0) Put(Reversed[--Count]);
  }

 private:
  char* buffer_;
  UINTN capacity_;
  UINTN length_ = 0;
  bool cut_ = false;
};

// EFI_BOOT_SCRIPT_WIDTH by value: plain accesses, then the FIFO and the fill
// forms of each element size.
constexpr const char* kWidthNames[] = {
    "EfiBootScriptWidthUint8",     "EfiBootScriptWidthUint16",     "EfiBootScriptWidthUint32",
    "EfiBootScriptWidthUint64",    "EfiBootScriptWidthFifoUint8",  "EfiBootScriptWidthFifoUint16",
    "EfiBootScriptWidthFifoUint32", "EfiBootScriptWidthFifoUint64", "EfiBootScriptWidthFillUint8",
    "EfiBootScriptWidthFillUint16", "EfiBootScriptWidthFillUint32", "EfiBootScriptWidthFillUint64",
};

const UINT8* NodeBytes(const EFI_DEVICE_PATH_PROTOCOL* Node) { return reinterpret_cast<const UINT8*>(Node); }

UINT32 NodeDword(const EFI_DEVICE_PATH_PROTOCOL* Node, UINTN Offset) {
  const UINT8* Bytes = NodeBytes(Node) + Offset;
  return Bytes[0] | Bytes[1] << 8 | Bytes[2] << 16 | static_cast<UINT32>(Bytes[3]) << 24;
}

// A compressed EISA ID names its vendor in three 5-bit letters.
void PutEisaId(TextWriter& Out, UINT32 Id) {
  const UINT16 Vendor = static_cast<UINT16>(Id);
  Out.Put(static_cast<char>('@' + ((Vendor >> 10) & 0x1F)));
  Out.Put(static_cast<char>('@' + ((Vendor >> 5) & 0x1F)));
  Out.Put(static_cast<char>('@' + (Vendor & 0x1F)));
  Out.PutHex(Id >> 16, 4);
}

void PutNode(TextWriter& Out, const EFI_DEVICE_PATH_PROTOCOL* Node) {
  const UINT16 Length = DevicePathNodeLength(Node);
  if (Node->Type == HARDWARE_DEVICE_PATH && Node->SubType == HW_PCI_DP && Length == sizeof(PCI_DEVICE_PATH)) {
    const auto* Pci = reinterpret_cast<const PCI_DEVICE_PATH*>(Node);
    Out.PutText("Pci(0x");
    Out.PutHex(Pci->Device);
    Out.PutText(",0x");
    Out.PutHex(Pci->Function);
    Out.Put(')');
    return;
  }
  if (Node->Type == ACPI_DEVICE_PATH && Node->SubType == ACPI_DP && Length == sizeof(ACPI_HID_DEVICE_PATH)) {
    const UINT32 Hid = NodeDword(Node, offsetof(ACPI_HID_DEVICE_PATH, HID));
    const UINT32 Uid = NodeDword(Node, offsetof(ACPI_HID_DEVICE_PATH, UID));
    if (Hid == EisaPnpId(0x0A03)) {
      Out.PutText("PciRoot(0x");
    } else {
      Out.PutText("Acpi(");
      PutEisaId(Out, Hid);
      Out.PutText(",0x");
    }
    Out.PutHex(Uid);
    Out.Put(')');
    return;
  }
  if (Node->Type == ACPI_DEVICE_PATH && Node->SubType == ACPI_ADR_DP && Length >= sizeof(ACPI_ADR_DEVICE_PATH)) {
    // Every _ADR the node holds, as the output's display addresses.
    Out.PutText("AcpiAdr(");
    for (UINTN Offset = offsetof(ACPI_ADR_DEVICE_PATH, ADR); Offset + 4 <= Length; Offset += 4) {
      if (Offset != offsetof(ACPI_ADR_DEVICE_PATH, ADR)) Out.Put(',');
      Out.PutText("0x");
      Out.PutHex(NodeDword(Node, Offset));
    }
    Out.Put(')');
    return;
  }
  Out.PutText("Path(");
  Out.PutHex(Node->Type);
  Out.Put(',');
  Out.PutHex(Node->SubType);
  Out.Put(',');
  for (UINTN Offset = sizeof(EFI_DEVICE_PATH_PROTOCOL); Offset < Length; ++Offset) {
    Out.PutHex(NodeBytes(Node)[Offset], 2);
  }
  Out.Put(')');
}

}  // namespace

StatusText DebugStatus(EFI_STATUS Status) {
  StatusText Result;
  TextWriter Out(Result.Text, sizeof(Result.Text));
  for (const EFI_STATUS_NAME& Named : kEfiStatusNames) {
    if (Named.Status == Status) {
      Out.PutText(Named.Name);
      return Result;
    }
  }
  Out.PutHex(Status.Value);
  Out.Put('h');
  return Result;
}

GuidText DebugGuid(const EFI_GUID& Guid) {
  GuidText Result;
  TextWriter Out(Result.Text, sizeof(Result.Text));
  Out.PutHex(Guid.Data1, 8);
  Out.Put('-');
  Out.PutHex(Guid.Data2, 4);
  Out.Put('-');
  Out.PutHex(Guid.Data3, 4);
  Out.Put('-');
  for (UINTN i = 0; i < 8; ++i) {
    if (i == 2) Out.Put('-');
    Out.PutHex(Guid.Data4[i], 2);
  }
  return Result;
}

WidthText DebugWidth(UINT32 Width) {
  WidthText Result;
  TextWriter Out(Result.Text, sizeof(Result.Text));
  if (Width < sizeof(kWidthNames) / sizeof(kWidthNames[0])) {
    Out.PutText(kWidthNames[Width]);
  } else {
    Out.PutText("width ");
    Out.PutHex(Width);
    Out.Put('h');
  }
  return Result;
}

ElementText DebugElement(const VOID* Value, UINT8 Size) {
  const auto* Bytes = static_cast<const UINT8*>(Value);
  UINT64 Element = 0;
  for (UINT8 i = Size; i != 0; --i) Element = Element << 8 | Bytes[i - 1];
  ElementText Result;
  TextWriter Out(Result.Text, sizeof(Result.Text));
  Out.PutHex(Element, 2 * UINTN{Size});
  Out.Put('h');
  return Result;
}

DevicePathText DebugDevicePath(const EFI_DEVICE_PATH_PROTOCOL* Path) {
  DevicePathText Result;
  TextWriter Out(Result.Text, sizeof(Result.Text));
  bool InstanceStart = true;
  for (const EFI_DEVICE_PATH_PROTOCOL* Node = Path;
       !(Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE);
       Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(NodeBytes(Node) + DevicePathNodeLength(Node))) {
    // Instances are separated by commas, as in "ConOut".
    if (Node->Type == END_DEVICE_PATH_TYPE) {
      Out.Put(',');
      InstanceStart = true;
      continue;
    }
    if (!InstanceStart) Out.Put('/');
    PutNode(Out, Node);
    InstanceStart = false;
  }
  return Result;
}
