#include "e2e/firmware/qemu_fw_cfg.h"

#include "hw/cpu.h"

namespace {

constexpr UINT16 kFwCfgSelectorPort = 0x510;  // 16-bit writes select an item
constexpr UINT16 kFwCfgDataPort = 0x511;      // 8-bit reads stream its bytes
constexpr UINT16 kFwCfgSignature = 0x0000;
constexpr UINT16 kFwCfgFileDirectory = 0x0019;
constexpr char kFwCfgSignatureText[] = "QEMU";
constexpr UINTN kFwCfgFileNameSize = 56;

// The directory's numbers are big-endian.
UINT32 ReadBigEndian(UINTN Bytes) {
  UINT32 Value = 0;
  for (UINTN Index = 0; Index < Bytes; ++Index) Value = (Value << 8) | hw::IoRead8(kFwCfgDataPort);
  return Value;
}

bool DevicePresent() {
  hw::IoWrite16(kFwCfgSelectorPort, kFwCfgSignature);
  for (UINTN Index = 0; Index < sizeof(kFwCfgSignatureText) - 1; ++Index) {
    if (hw::IoRead8(kFwCfgDataPort) != static_cast<UINT8>(kFwCfgSignatureText[Index])) return false;
  }
  return true;
}

}  // namespace

EFI_STATUS ReadFwCfgFile(const char* Name, VOID* Buffer, UINTN* Size) {
  if (!DevicePresent()) return EFI_NOT_FOUND;
  hw::IoWrite16(kFwCfgSelectorPort, kFwCfgFileDirectory);
  const UINT32 Count = ReadBigEndian(4);
  for (UINT32 File = 0; File < Count; ++File) {
    const UINT32 FileSize = ReadBigEndian(4);
    const UINT16 Selector = static_cast<UINT16>(ReadBigEndian(2));
    ReadBigEndian(2);  // reserved
    bool Same = true;
    bool Ended = false;
    for (UINTN Index = 0; Index < kFwCfgFileNameSize; ++Index) {
      const char Character = static_cast<char>(hw::IoRead8(kFwCfgDataPort));
      if (!Ended && Character != Name[Index]) Same = false;
      if (Character == '\0') Ended = true;
    }
    if (!Same) continue;
    const UINTN Room = *Size;
    *Size = FileSize;
    if (FileSize > Room) return EFI_BUFFER_TOO_SMALL;
    hw::IoWrite16(kFwCfgSelectorPort, Selector);
    for (UINTN Index = 0; Index < FileSize; ++Index) static_cast<UINT8*>(Buffer)[Index] = hw::IoRead8(kFwCfgDataPort);
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}
