#include "core/memory_map.h"

#include "core/boot_pool.h"
#include "core/debug_log.h"
#include "core/debug_text.h"
#include "core/module_globals.h"

namespace {

// The pool taken for the map may split a free range in two, so the map can
// grow by a descriptor or two between the call that sizes it and the one
// that fills it; one more try is given with what the second call reports.
constexpr UINTN kMapReadTries = 2;
constexpr UINTN kSpareDescriptors = 2;

const EFI_MEMORY_DESCRIPTOR* DescriptorHolding(const MEMORY_MAP& Map, UINT64 Address) {
  for (UINTN Offset = 0; Offset + Map.DescriptorSize <= Map.Size; Offset += Map.DescriptorSize) {
    const auto* Descriptor = reinterpret_cast<const EFI_MEMORY_DESCRIPTOR*>(Map.Descriptors + Offset);
    // Compared by distance, so that no range near the top of the address
    // space wraps its end past Address.
    if (Address >= Descriptor->PhysicalStart &&
        (Address - Descriptor->PhysicalStart) / EFI_PAGE_SIZE < Descriptor->NumberOfPages) {
      return Descriptor;
    }
  }
  return nullptr;
}

bool KeptForThePlatform(UINT32 Type) { return Type == EfiReservedMemoryType || Type == EfiACPIMemoryNVS; }

}  // namespace

bool ReadMemoryMap(MEMORY_MAP* Map) {
  EFI_BOOT_SERVICES* BootServices = gModule.BootServices;
  UINTN Size = 0;
  UINTN MapKey;
  UINTN DescriptorSize = 0;
  UINT32 DescriptorVersion;
  EFI_STATUS Status = BootServices->GetMemoryMap(&Size, nullptr, &MapKey, &DescriptorSize, &DescriptorVersion);
  for (UINTN Try = 0; Try < kMapReadTries && Status == EFI_BUFFER_TOO_SMALL; ++Try) {
    if (DescriptorSize < sizeof(EFI_MEMORY_DESCRIPTOR)) break;
    const UINTN Allocated = Size + kSpareDescriptors * DescriptorSize;
    auto* Buffer = static_cast<EFI_MEMORY_DESCRIPTOR*>(AllocateBootPool(Allocated));
    if (Buffer == nullptr) return false;
    Size = Allocated;
    Status = BootServices->GetMemoryMap(&Size, Buffer, &MapKey, &DescriptorSize, &DescriptorVersion);
    if (!Status.IsError() && Size <= Allocated && DescriptorSize >= sizeof(EFI_MEMORY_DESCRIPTOR)) {
      *Map = {reinterpret_cast<const UINT8*>(Buffer), Size, DescriptorSize};
      return true;
    }
    FreeBootPool(Buffer);
  }
  LogWarning("memory", "no memory map: %s, descriptor size %llXh", DebugStatus(Status).Text, DescriptorSize);
  return false;
}

void FreeMemoryMap(const MEMORY_MAP& Map) { FreeBootPool(const_cast<UINT8*>(Map.Descriptors)); }

bool InPlatformKeptMemory(const MEMORY_MAP& Map, UINT64 Base, UINT64 Length) {
  const UINT64 End = Base + Length;
  // Each step moves to the end of the descriptor holding the cursor, so the
  // walk ends after at most one step per descriptor.
  for (UINT64 Cursor = Base; Cursor < End;) {
    const EFI_MEMORY_DESCRIPTOR* Descriptor = DescriptorHolding(Map, Cursor);
    if (Descriptor == nullptr || !KeptForThePlatform(Descriptor->Type)) return false;
    // A range that reaches the top of the address space holds all the rest.
    if (Descriptor->NumberOfPages > (~UINT64{0} - Descriptor->PhysicalStart) / EFI_PAGE_SIZE) return true;
    Cursor = Descriptor->PhysicalStart + Descriptor->NumberOfPages * EFI_PAGE_SIZE;
  }
  return true;
}
