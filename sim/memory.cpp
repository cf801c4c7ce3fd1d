#include "sim/memory.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "sim/uefi_text.h"

namespace sim {
namespace {

struct Arena {
  uint64_t Base;
  uint64_t End;
};

// Highest first: the order in which pages without a fixed address are
// served, from the top of memory down.
constexpr Arena kArenas[] = {{Memory::kAbove4GiBArenaBase, Memory::kAbove4GiBArenaEnd},
                             {Memory::kHighArenaBase, Memory::kHighArenaEnd},
                             {Memory::kLowArenaBase, Memory::kLowArenaEnd}};
constexpr uint64_t kLargestArenaPages = (Memory::kAbove4GiBArenaEnd - Memory::kAbove4GiBArenaBase) / EFI_PAGE_SIZE;

// The arenas are mapped once per process at their fixed addresses.
void MapArena(const Arena& A) {
  void* At = mmap(reinterpret_cast<void*>(A.Base), A.End - A.Base, PROT_READ | PROT_WRITE,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (At != reinterpret_cast<void*>(A.Base)) std::abort();
}

void MapArenasOnce() {
  static const bool Mapped = [] {
    for (const Arena& A : kArenas) MapArena(A);
    return true;
  }();
  (void)Mapped;
}

// Whether [At, At + Size) lies inside one arena.
bool InArena(uint64_t At, uint64_t Size) {
  for (const Arena& A : kArenas) {
    if (At >= A.Base && At <= A.End && Size <= A.End - At) return true;
  }
  return false;
}

// Why AllocatePages or AllocatePool refuses MemoryType, or nullptr when it
// is a type to allocate.
const char* RefusedMemoryType(EFI_MEMORY_TYPE Type) {
  // AllocatePages, AllocatePool: a type in EfiMaxMemoryType..6FFFFFFFh is
  // EFI_INVALID_PARAMETER. 70000000h..7FFFFFFFh are the OEM's types and
  // 80000000h..FFFFFFFFh the OS loaders', both to be allocated.
  if (Type >= EfiMaxMemoryType && Type <= 0x6FFFFFFF) return "a type UEFI reserves";
  // AllocatePages, AllocatePool: EfiPersistentMemory and
  // EfiUnacceptedMemoryType are EFI_INVALID_PARAMETER; the firmware hands
  // out neither kind from its pools or page lists.
  if (Type == EfiPersistentMemory || Type == EfiUnacceptedMemoryType) return "memory the firmware does not hand out";
  // EfiConventionalMemory is the memory map's free memory: a block of it
  // would stay free for the next allocation, so it is EFI_INVALID_PARAMETER.
  if (Type == EfiConventionalMemory) return "the type of free memory";
  return nullptr;
}

std::string TypeArg(EFI_MEMORY_TYPE Type) {
  return Type < EfiMaxMemoryType ? MemoryTypeName(Type) : "memory type " + Hex(Type);
}

}  // namespace

std::string PoolBlockName(const PoolBlock& Block) {
  return "pool of " + Hex(Block.Size) + " bytes (" + std::to_string(Block.Serial) + "th allocation)";
}

Memory::Memory(Violations& Violations) : violations_(Violations) { MapArenasOnce(); }

Memory::~Memory() {
  for (auto& [Buffer, Block] : pools_) std::free(Buffer);
}

EFI_STATUS Memory::Refuse(EFI_STATUS Status, const std::string& Why) {
  violations_.Report(Why);
  return Status;
}

EFI_STATUS Memory::AllocatePool(EFI_MEMORY_TYPE Type, uint64_t Size, void** Buffer) {
  // AllocatePool: Buffer NULL is EFI_INVALID_PARAMETER.
  if (Buffer == nullptr) return Refuse(EFI_INVALID_PARAMETER, "AllocatePool without a place for the buffer's address");
  if (const char* Why = RefusedMemoryType(Type)) {
    return Refuse(EFI_INVALID_PARAMETER, "AllocatePool of " + TypeArg(Type) + ": " + Why);
  }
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

bool Memory::PoolGuardIntact(const void* Buffer, const PoolBlock& Block) const {
  const uint8_t* Tail = static_cast<const uint8_t*>(Buffer) + Block.Size;
  ASAN_UNPOISON_MEMORY_REGION(Tail, sizeof(kPoolTail));
  const bool Intact = std::memcmp(Tail, kPoolTail, sizeof(kPoolTail)) == 0;
  ASAN_POISON_MEMORY_REGION(Tail, sizeof(kPoolTail));
  return Intact;
}

EFI_STATUS Memory::FreePool(void* Buffer) {
  auto It = pools_.find(Buffer);
  // FreePool: a Buffer that is not allocated pool is EFI_INVALID_PARAMETER.
  if (It == pools_.end()) return Refuse(EFI_INVALID_PARAMETER, "FreePool of a buffer that is not allocated pool");
  // An overrun destroys what firmware keeps past a pool block; the block is
  // released all the same, and the overrun is reported.
  if (!PoolGuardIntact(Buffer, It->second)) {
    violations_.Report("FreePool: " + PoolBlockName(It->second) + " written past its end");
  }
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

// The highest free range of Pages whose last byte is at most Limit, or 0.
uint64_t Memory::FindFreePages(uint64_t Limit, uint64_t Pages) const {
  const uint64_t Size = Pages * EFI_PAGE_SIZE;
  for (const Arena& A : kArenas) {
    const uint64_t Top = Limit >= A.End - 1 ? A.End : (Limit + 1) & ~(EFI_PAGE_SIZE - 1);
    for (uint64_t At = Top; At >= A.Base + Size; At -= EFI_PAGE_SIZE) {
      if (PagesFree(At - Size, Pages)) return At - Size;
    }
  }
  return 0;
}

EFI_STATUS Memory::AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, uint64_t Pages,
                                 EFI_PHYSICAL_ADDRESS* Address) {
  // AllocatePages: Memory NULL, or a Type other than AllocateAnyPages,
  // AllocateMaxAddress and AllocateAddress, is EFI_INVALID_PARAMETER.
  if (Address == nullptr) return Refuse(EFI_INVALID_PARAMETER, "AllocatePages without a place for the address");
  if (Type >= MaxAllocateType) {
    return Refuse(EFI_INVALID_PARAMETER, "AllocatePages with allocate type " + Hex(Type));
  }
  if (const char* Why = RefusedMemoryType(MemoryType)) {
    return Refuse(EFI_INVALID_PARAMETER, "AllocatePages of " + TypeArg(MemoryType) + ": " + Why);
  }
  if (Pages == 0) return EFI_INVALID_PARAMETER;
  if (Pages > kLargestArenaPages) return Type == AllocateAddress ? EFI_NOT_FOUND : EFI_OUT_OF_RESOURCES;
  const uint64_t Size = Pages * EFI_PAGE_SIZE;

  uint64_t Found = 0;
  if (Type == AllocateAddress) {
    const uint64_t At = *Address;
    if (At % EFI_PAGE_SIZE != 0 || !InArena(At, Size) || !PagesFree(At, Pages)) return EFI_NOT_FOUND;
    Found = At;
  } else {
    // AllocateMaxAddress: *Address is the highest byte the block may occupy.
    Found = FindFreePages(Type == AllocateMaxAddress ? *Address : UINT64_MAX, Pages);
    if (Found == 0) return EFI_OUT_OF_RESOURCES;
  }
  std::memset(reinterpret_cast<void*>(Found), kFreshFill, Size);
  pages_[Found] = {Pages, MemoryType};
  ++map_key_;
  *Address = Found;
  return EFI_SUCCESS;
}

EFI_STATUS Memory::FreePages(EFI_PHYSICAL_ADDRESS Address, uint64_t Pages) {
  auto Call = [&] { return "FreePages(" + Hex(Address) + ", " + Hex(Pages) + "): "; };
  // FreePages: Memory not page-aligned, or an invalid Pages, is
  // EFI_INVALID_PARAMETER.
  if (Address % EFI_PAGE_SIZE != 0 || Pages == 0) {
    return Refuse(EFI_INVALID_PARAMETER, Call() + "not a page-aligned address and a page count");
  }
  // FreePages: pages not allocated with AllocatePages are EFI_NOT_FOUND; so
  // is a part of a block, or more than it, and the block stays allocated.
  auto It = pages_.find(Address);
  if (It == pages_.end()) return Refuse(EFI_NOT_FOUND, Call() + "no page block allocated at " + Hex(Address));
  if (It->second.Pages != Pages) {
    return Refuse(EFI_NOT_FOUND, Call() + "the block at " + Hex(Address) + " has " + Hex(It->second.Pages) + " pages");
  }
  if (It->second.ByImage) freed_by_image_.emplace_back(Address, Address + Pages * EFI_PAGE_SIZE);
  pages_.erase(It);
  ++map_key_;
  return EFI_SUCCESS;
}

EFI_STATUS Memory::GetMemoryMap(UINTN* MemoryMapSize, EFI_MEMORY_DESCRIPTOR* MemoryMap, UINTN* MapKey,
                                 UINTN* DescriptorSize, UINT32* DescriptorVersion) {
  // GetMemoryMap: MemoryMapSize NULL, or a buffer large enough but NULL, is
  // EFI_INVALID_PARAMETER.
  if (MemoryMapSize == nullptr) return Refuse(EFI_INVALID_PARAMETER, "GetMemoryMap without MemoryMapSize");
  std::vector<EFI_MEMORY_DESCRIPTOR> Map;
  auto Add = [&Map](uint32_t Type, uint64_t Start, uint64_t End) {
    if (End > Start) Map.push_back({Type, Start, 0, (End - Start) / EFI_PAGE_SIZE, 0});
  };
  for (auto A = std::rbegin(kArenas); A != std::rend(kArenas); ++A) {
    uint64_t Cursor = A->Base;
    for (auto It = pages_.lower_bound(A->Base); It != pages_.end() && It->first < A->End; ++It) {
      Add(EfiConventionalMemory, Cursor, It->first);
      Cursor = It->first + It->second.Pages * EFI_PAGE_SIZE;
      Add(It->second.Type, It->first, Cursor);
    }
    Add(EfiConventionalMemory, Cursor, A->End);
  }
  const uint64_t Needed = Map.size() * kMapDescriptorSize;
  if (DescriptorSize != nullptr) *DescriptorSize = kMapDescriptorSize;
  if (DescriptorVersion != nullptr) *DescriptorVersion = 1;
  if (*MemoryMapSize < Needed) {
    *MemoryMapSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (MemoryMap == nullptr || MapKey == nullptr || DescriptorSize == nullptr || DescriptorVersion == nullptr) {
    return Refuse(EFI_INVALID_PARAMETER, "GetMemoryMap without a place for the map, its key or its descriptor size");
  }
  auto* Out = reinterpret_cast<uint8_t*>(MemoryMap);
  std::memset(Out, kFreshFill, Needed);
  for (size_t i = 0; i < Map.size(); ++i) std::memcpy(Out + i * kMapDescriptorSize, &Map[i], sizeof(Map[i]));
  *MemoryMapSize = Needed;
  *MapKey = map_key_;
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

void Memory::Check() const {
  for (const auto& [Buffer, Block] : pools_) {
    if (!PoolGuardIntact(Buffer, Block)) violations_.Report(PoolBlockName(Block) + " written past its end");
  }
}

}  // namespace sim
