// The firmware's own S3 boot script control block, the one its resume path
// replays the table of. OVMF keeps its address in an 8-byte entry of its PCD
// database under a local token number that depends on the build (26h in
// the build without SMM); the stand-in finds it by content: an entry whose
// value is a page of memory the memory map keeps for the platform, holding a
// control block whose ScriptBase names such memory with the table header
// (opcode 00AAh, length 13) there, or a fresh one: while the DXE dispatcher
// runs, OVMF has not allocated its table yet and the 24 bytes are all zero.
// Nothing is read before the memory map vouches for it. This is the rig's
// own check, apart from the driver's (s3/found_control_block.cpp): the rig
// hands the driver what it finds, so a fault in the driver's check must not
// be able to make the rig agree with it.
#include "e2e/firmware/uefi_interfaces.h"
#include "e2e/stand_in/stand_in.h"
#include "s3/boot_script_format.h"

namespace {

// OVMF's own modules use local tokens up to 63, so its database holds
// them all; the entry sought lies below.
constexpr UINTN kLastLocalToken = 63;
constexpr UINTN kMemoryMapRoom = 16384;
constexpr UINT64 k4GiB = 0x100000000ull;

using GetSizeFunction = UINTN(EFIAPI*)(UINTN TokenNumber);

UINT8 gMemoryMap[kMemoryMapRoom];

// Whether Size bytes at Address lie in memory kept for the platform.
bool KeptForPlatform(UINT64 Address, UINT64 Size, const UINT8* Map, UINTN MapSize, UINTN DescriptorSize) {
  if (Address == 0 || Address + Size > k4GiB) return false;
  for (UINTN Offset = 0; Offset + sizeof(EFI_MEMORY_DESCRIPTOR) <= MapSize; Offset += DescriptorSize) {
    const auto* Descriptor = reinterpret_cast<const EFI_MEMORY_DESCRIPTOR*>(Map + Offset);
    const UINT64 End = Descriptor->PhysicalStart + Descriptor->NumberOfPages * EFI_PAGE_SIZE;
    if (Address < Descriptor->PhysicalStart || Address + Size > End) continue;
    return Descriptor->Type == EfiReservedMemoryType || Descriptor->Type == EfiACPIMemoryNVS;
  }
  return false;
}

bool IsFresh(const UINT8* Block) {
  for (UINTN Offset = 0; Offset < sizeof(BOOT_SCRIPT_CONTROL); ++Offset) {
    if (Block[Offset] != 0) return false;
  }
  return true;
}

}  // namespace

UINT64 FindFirmwareControlBlock() {
  UINTN MapSize = sizeof(gMemoryMap), MapKey = 0, DescriptorSize = 0;
  UINT32 DescriptorVersion = 0;
  if (gStandIn.BootServices
          ->GetMemoryMap(&MapSize, reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(gMemoryMap), &MapKey, &DescriptorSize,
                         &DescriptorVersion)
          .IsError() ||
      DescriptorSize < sizeof(EFI_MEMORY_DESCRIPTOR)) {
    return 0;
  }
  VOID* Interface = nullptr;
  if (gStandIn.BootServices->LocateProtocol(&PCD_TOKEN_NUMBER_PROTOCOL::Guid, nullptr, &Interface).IsError()) return 0;
  // The interface found is the stand-in's, which passes the stand-in's own
  // calls on to the firmware's members.
  const auto* Pcd = static_cast<const PCD_TOKEN_NUMBER_INTERFACE*>(Interface);
  const auto GetSize = reinterpret_cast<GetSizeFunction>(Pcd->Known.GetSize);
  for (UINTN Token = 1; Token <= kLastLocalToken; ++Token) {
    if (GetSize(Token) != sizeof(UINT64)) continue;
    const UINT64 Control = Pcd->Known.Get64(Token);
    if (Control % EFI_PAGE_SIZE != 0 ||
        !KeptForPlatform(Control, sizeof(BOOT_SCRIPT_CONTROL), gMemoryMap, MapSize, DescriptorSize)) {
      continue;
    }
    const auto* Block = reinterpret_cast<const UINT8*>(static_cast<UINTN>(Control));
    if (IsFresh(Block)) return Control;
    const UINT64 Base = reinterpret_cast<const BOOT_SCRIPT_CONTROL*>(Block)->ScriptBase;
    if (!KeptForPlatform(Base, sizeof(BOOT_SCRIPT_TABLE_HEADER), gMemoryMap, MapSize, DescriptorSize)) continue;
    const auto* Header = reinterpret_cast<const BOOT_SCRIPT_TABLE_HEADER*>(static_cast<UINTN>(Base));
    if (Header->OpCode == kScriptHeaderOpCode && Header->Length == sizeof(BOOT_SCRIPT_TABLE_HEADER)) {
      return Control;
    }
  }
  return 0;
}
