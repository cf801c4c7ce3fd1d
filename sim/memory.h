// Pool and page memory of the simulated firmware, with accounting.
//
// Pages come from three arenas mapped at fixed host addresses, so that
// physical address limits are real: a page below 1 MiB has an address below
// 1 MiB, and a page from AllocateAnyPages lies above 4 GiB, where firmware
// serves it from the top of memory. Pages are handed out top-down below the
// caller's limit, as the firmware does. Fresh pool and pages are filled with
// AFh, never zero, so that a driver relying on cleared memory fails. A call no
// correct caller makes is refused as the firmware refuses it and reported to
// Violations; so is a pool block whose bytes past its end were overwritten.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/trace.h"
#include "uefi/boot_services.h"

namespace sim {

struct PoolBlock {
  uint64_t Size;
  EFI_MEMORY_TYPE Type;
  uint64_t Serial;              // order of allocation
  bool ReleaseRefused = false;  // a FreePool of it failed by fault injection
  bool ByImage = false;         // allocated by the driver's image while it was loaded
};

// "pool of 20h bytes (3th allocation)": the block as violations name it.
std::string PoolBlockName(const PoolBlock& Block);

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
  // a buffer shows in its result instead of stopping on a lucky byte. They
  // are the block's guard too: FreePool and Check() report a block whose
  // tail no longer reads so, as an overrun of the block.
  static constexpr uint8_t kPoolTail[16] = {0x7F, 0xFF, 0x04, 0x00, 0x7F, 0xFF, 0x04, 0x00,
                                            0x7F, 0xFF, 0x04, 0x00, 0x7F, 0xFF, 0x04, 0x00};
  // Conventional memory below 1 MiB, a block below 4 GiB and a block above
  // 4 GiB. The last lies far above 4 GiB, where AddressSanitizer leaves the
  // address space to the program (its shadow takes 2 GiB to 16 TiB).
  static constexpr uint64_t kLowArenaBase = 0x10000;
  static constexpr uint64_t kLowArenaEnd = 0xA0000;
  static constexpr uint64_t kHighArenaBase = 0x30000000;
  static constexpr uint64_t kHighArenaEnd = 0x34000000;
  static constexpr uint64_t kAbove4GiBArenaBase = 0x200000000000;
  static constexpr uint64_t kAbove4GiBArenaEnd = 0x200004000000;

  explicit Memory(Violations& Violations);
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
  // Forgets what the image released: for a notebook that serves one run of
  // library calls after another, each of which frees all it was given, so
  // that no run is judged by what an earlier one freed (and the record does
  // not grow run after run).
  void ForgetFreedByImage() { freed_by_image_.clear(); }
  // The live block (pool or pages) of the image that holds Address: its
  // first byte and the byte past its end.
  std::optional<std::pair<uint64_t, uint64_t>> ImageBlockAt(uint64_t Address) const;

  const std::map<void*, PoolBlock>& Pools() const { return pools_; }
  const std::map<uint64_t, PageBlock>& PageBlocks() const { return pages_; }
  uint64_t PoolBytesInUse() const { return pool_bytes_; }
  uint64_t PeakPoolBytes() const { return peak_pool_bytes_; }
  // GetMemoryMap: the arenas in address order, each page block with its
  // type and the free ranges between them as EfiConventionalMemory (pool
  // lies outside the arenas, on the host's heap). Descriptors are
  // kMapDescriptorSize bytes apart, as firmware that appends fields of its
  // own lays them out, the bytes past each descriptor filled with
  // kFreshFill.
  static constexpr uint64_t kMapDescriptorSize = 48;
  EFI_STATUS GetMemoryMap(UINTN* MemoryMapSize, EFI_MEMORY_DESCRIPTOR* MemoryMap, UINTN* MapKey,
                          UINTN* DescriptorSize, UINT32* DescriptorVersion);
  // Whether [Address, Address + Size) lies inside one live pool block or page block.
  bool IsAllocated(const void* Address, uint64_t Size) const;
  // The end-of-boot check: every live pool block's guard is intact.
  void Check() const;

 private:
  bool PagesFree(uint64_t Address, uint64_t Pages) const;
  uint64_t FindFreePages(uint64_t Limit, uint64_t Pages) const;
  bool PoolGuardIntact(const void* Buffer, const PoolBlock& Block) const;
  EFI_STATUS Refuse(EFI_STATUS Status, const std::string& Why);

  Violations& violations_;
  std::map<void*, PoolBlock> pools_;
  std::map<uint64_t, PageBlock> pages_;
  uint64_t pool_bytes_ = 0;
  uint64_t peak_pool_bytes_ = 0;
  uint64_t serial_ = 0;
  uint64_t map_key_ = 0;  // moves with every allocation and release of pages
  bool image_unloaded_ = false;
  std::vector<std::pair<uint64_t, uint64_t>> freed_by_image_;  // base, end
};

}  // namespace sim
