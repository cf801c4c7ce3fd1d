// Pool and page memory of the simulated firmware, with accounting.
//
// Pages come from two arenas mapped at fixed low host addresses, so that
// physical address limits are real: a page below 1 MiB has an address below
// 1 MiB. Pages are handed out top-down below the caller's limit, as the
// firmware does. Fresh pool and pages are filled with AFh, never zero, so that
// a driver relying on cleared memory fails.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "uefi/boot_services.h"

namespace sim {

struct PoolBlock {
  uint64_t Size;
  EFI_MEMORY_TYPE Type;
  uint64_t Serial;              // order of allocation
  bool ReleaseRefused = false;  // a FreePool of it failed by fault injection
  bool ByImage = false;         // allocated by the driver's image while it was loaded
};

struct PageBlock {
  uint64_t Pages;
  EFI_MEMORY_TYPE Type;
  bool ReleaseRefused = false;  // a FreePages of it failed by fault injection
  bool ByImage = false;         // allocated by the driver's image while it was loaded
};

class Memory {
 public:
  static constexpr uint8_t kFreshFill = 0xAF;
  // Past the end of every pool block lie bytes that read as plausible data,
  // end-of-device-path nodes (7Fh FFh 0004h), so that a walk reading beyond
  // a buffer shows in its result instead of stopping on a lucky byte.
  static constexpr uint8_t kPoolTail[16] = {0x7F, 0xFF, 0x04, 0x00, 0x7F, 0xFF, 0x04, 0x00,
                                            0x7F, 0xFF, 0x04, 0x00, 0x7F, 0xFF, 0x04, 0x00};
  // Conventional memory below 1 MiB and a block below 4 GiB.
  static constexpr uint64_t kLowArenaBase = 0x10000;
  static constexpr uint64_t kLowArenaEnd = 0xA0000;
  static constexpr uint64_t kHighArenaBase = 0x30000000;
  static constexpr uint64_t kHighArenaEnd = 0x34000000;

  Memory();
  ~Memory();
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  EFI_STATUS AllocatePool(EFI_MEMORY_TYPE Type, uint64_t Size, void** Buffer);
  EFI_STATUS FreePool(void* Buffer);
  EFI_STATUS AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, uint64_t Pages,
                           EFI_PHYSICAL_ADDRESS* Address);
  EFI_STATUS FreePages(EFI_PHYSICAL_ADDRESS Address, uint64_t Pages);
  // The firmware refused to release the block: it stays allocated, and that
  // is no leak of the caller's.
  void NoteReleaseRefused(const void* Buffer);
  void NoteReleaseRefused(EFI_PHYSICAL_ADDRESS Address);

  // The firmware's services handed the block at Address (pool or pages) to
  // the driver's image; after UnloadImage, allocations are other modules'.
  void NoteAllocatedByImage(uint64_t Address);
  void UnloadImage() { image_unloaded_ = true; }
  // Whether Address lies in memory the image was given and has released
  // since (and that nobody has been given again).
  bool FreedByImage(uint64_t Address) const;
  // The live block (pool or pages) of the image that holds Address: its
  // first byte and the byte past its end.
  std::optional<std::pair<uint64_t, uint64_t>> ImageBlockAt(uint64_t Address) const;

  const std::map<void*, PoolBlock>& Pools() const { return pools_; }
  const std::map<uint64_t, PageBlock>& PageBlocks() const { return pages_; }
  uint64_t PoolBytesInUse() const { return pool_bytes_; }
  uint64_t PeakPoolBytes() const { return peak_pool_bytes_; }
  // Whether [Address, Address + Size) lies inside one live pool block or page block.
  bool IsAllocated(const void* Address, uint64_t Size) const;

 private:
  bool PagesFree(uint64_t Address, uint64_t Pages) const;

  std::map<void*, PoolBlock> pools_;
  std::map<uint64_t, PageBlock> pages_;
  uint64_t pool_bytes_ = 0;
  uint64_t peak_pool_bytes_ = 0;
  uint64_t serial_ = 0;
  bool image_unloaded_ = false;
  std::vector<std::pair<uint64_t, uint64_t>> freed_by_image_;  // base, end
};

}  // namespace sim
