#include "sim/memory.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace sim {
namespace {

// The arenas are mapped once per process at their fixed addresses.
void MapArena(uint64_t Base, uint64_t End) {
  void* At = mmap(reinterpret_cast<void*>(Base), End - Base, PROT_READ | PROT_WRITE,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (At != reinterpret_cast<void*>(Base)) std::abort();
}

void MapArenasOnce() {
  static const bool Mapped = [] {
    MapArena(Memory::kLowArenaBase, Memory::kLowArenaEnd);
    MapArena(Memory::kHighArenaBase, Memory::kHighArenaEnd);
    return true;
  }();
  (void)Mapped;
}

bool ValidType(EFI_MEMORY_TYPE Type) { return Type < EfiMaxMemoryType; }

}  // namespace

Memory::Memory() { MapArenasOnce(); }

Memory::~Memory() {
  for (auto& [Buffer, Block] : pools_) std::free(Buffer);
}

EFI_STATUS Memory::AllocatePool(EFI_MEMORY_TYPE Type, uint64_t Size, void** Buffer) {
  if (Buffer == nullptr || !ValidType(Type)) return EFI_INVALID_PARAMETER;
  void* Block = std::malloc(Size + sizeof(kPoolTail));
  if (Block == nullptr) return EFI_OUT_OF_RESOURCES;
  std::memset(Block, kFreshFill, Size);
  std::memcpy(static_cast<uint8_t*>(Block) + Size, kPoolTail, sizeof(kPoolTail));
  // Under AddressSanitizer a read of the tail is reported as well.
  ASAN_POISON_MEMORY_REGION(static_cast<uint8_t*>(Block) + Size, sizeof(kPoolTail));
  pools_[Block] = {Size, Type, ++serial_};
  pool_bytes_ += Size;
  if (pool_bytes_ > peak_pool_bytes_) peak_pool_bytes_ = pool_bytes_;
  *Buffer = Block;
  return EFI_SUCCESS;
}

EFI_STATUS Memory::FreePool(void* Buffer) {
  auto It = pools_.find(Buffer);
  if (It == pools_.end()) return EFI_INVALID_PARAMETER;
  const auto Base = reinterpret_cast<uintptr_t>(Buffer);
  if (It->second.ByImage) freed_by_image_.emplace_back(Base, Base + It->second.Size);
  pool_bytes_ -= It->second.Size;
  std::free(Buffer);
  pools_.erase(It);
  return EFI_SUCCESS;
}

bool Memory::PagesFree(uint64_t Address, uint64_t Pages) const {
  const uint64_t End = Address + Pages * EFI_PAGE_SIZE;
  for (const auto& [Base, Block] : pages_) {
    const uint64_t BlockEnd = Base + Block.Pages * EFI_PAGE_SIZE;
    if (Base < End && Address < BlockEnd) return false;
  }
  return true;
}

EFI_STATUS Memory::AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, uint64_t Pages,
                                 EFI_PHYSICAL_ADDRESS* Address) {
  if (Address == nullptr || !ValidType(MemoryType) || Type >= MaxAllocateType) return EFI_INVALID_PARAMETER;
  if (Pages == 0) return EFI_INVALID_PARAMETER;
  const uint64_t Size = Pages * EFI_PAGE_SIZE;

  uint64_t Found = 0;
  if (Type == AllocateAddress) {
    const uint64_t At = *Address;
    const bool InArena = (At >= kLowArenaBase && At + Size <= kLowArenaEnd) ||
                         (At >= kHighArenaBase && At + Size <= kHighArenaEnd);
    if (At % EFI_PAGE_SIZE != 0 || !InArena || !PagesFree(At, Pages)) return EFI_NOT_FOUND;
    Found = At;
  } else {
    // Highest acceptable address: the last byte the block may occupy.
    const uint64_t Limit = Type == AllocateMaxAddress ? *Address : UINT64_MAX;
    for (auto [Base, End] : {std::pair{kHighArenaBase, kHighArenaEnd}, std::pair{kLowArenaBase, kLowArenaEnd}}) {
      uint64_t Top = End;
      if (Limit < UINT64_MAX && Limit + 1 < Top) Top = (Limit + 1) & ~(EFI_PAGE_SIZE - 1);
      for (uint64_t At = Top; At >= Base + Size && Found == 0; At -= EFI_PAGE_SIZE) {
        if (PagesFree(At - Size, Pages)) Found = At - Size;
      }
      if (Found != 0) break;
    }
    if (Found == 0) return EFI_OUT_OF_RESOURCES;
  }
  std::memset(reinterpret_cast<void*>(Found), kFreshFill, Size);
  pages_[Found] = {Pages, MemoryType};
  *Address = Found;
  return EFI_SUCCESS;
}

EFI_STATUS Memory::FreePages(EFI_PHYSICAL_ADDRESS Address, uint64_t Pages) {
  auto It = pages_.find(Address);
  if (It == pages_.end() || It->second.Pages != Pages) return EFI_NOT_FOUND;
  if (It->second.ByImage) freed_by_image_.emplace_back(Address, Address + Pages * EFI_PAGE_SIZE);
  pages_.erase(It);
  return EFI_SUCCESS;
}

void Memory::NoteReleaseRefused(const void* Buffer) {
  if (auto It = pools_.find(const_cast<void*>(Buffer)); It != pools_.end()) It->second.ReleaseRefused = true;
}

void Memory::NoteReleaseRefused(EFI_PHYSICAL_ADDRESS Address) {
  if (auto It = pages_.find(Address); It != pages_.end()) It->second.ReleaseRefused = true;
}

void Memory::NoteAllocatedByImage(uint64_t Address) {
  if (image_unloaded_) return;
  if (auto It = pages_.find(Address); It != pages_.end()) It->second.ByImage = true;
  if (auto It = pools_.find(reinterpret_cast<void*>(static_cast<uintptr_t>(Address))); It != pools_.end()) {
    It->second.ByImage = true;
  }
}

bool Memory::FreedByImage(uint64_t Address) const {
  if (IsAllocated(reinterpret_cast<const void*>(static_cast<uintptr_t>(Address)), 1)) return false;
  for (const auto& [Base, End] : freed_by_image_) {
    if (Address >= Base && Address < End) return true;
  }
  return false;
}

std::optional<std::pair<uint64_t, uint64_t>> Memory::ImageBlockAt(uint64_t Address) const {
  for (const auto& [Buffer, Block] : pools_) {
    const auto Base = reinterpret_cast<uintptr_t>(Buffer);
    if (Block.ByImage && Address >= Base && Address < Base + Block.Size) return std::pair{Base, Base + Block.Size};
  }
  for (const auto& [Base, Block] : pages_) {
    const uint64_t End = Base + Block.Pages * EFI_PAGE_SIZE;
    if (Block.ByImage && Address >= Base && Address < End) return std::pair{Base, End};
  }
  return std::nullopt;
}

bool Memory::IsAllocated(const void* Address, uint64_t Size) const {
  const auto At = reinterpret_cast<uintptr_t>(Address);
  for (const auto& [Buffer, Block] : pools_) {
    const auto Base = reinterpret_cast<uintptr_t>(Buffer);
    if (At >= Base && At + Size <= Base + Block.Size) return true;
  }
  for (const auto& [Base, Block] : pages_) {
    if (At >= Base && At + Size <= Base + Block.Pages * EFI_PAGE_SIZE) return true;
  }
  return false;
}

}  // namespace sim
