// The simulated firmware's memory: pages at real addresses within the
// caller's limit, taken from the top of memory down; calls firmware refuses
// are refused with its status, change nothing and are violations; pool
// blocks whose bytes past the end were overwritten are reported.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <cstring>
#include <string>

#include "sim/memory.h"
#include "sim/notebook.h"
#include "sim/uefi_text.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Fixture for the tests that call the allocator directly, without building a notebook. Each test
// gets a new pair of objects, so expected addresses, block counts and allocation ordinals all
// start from empty memory.
class MemoryTest : public ::testing::Test {
 protected:
  // Declared before memory_, which is constructed with it and reports into it; members are built
  // in this order and destroyed in reverse, so the list outlives the allocator.
  sim::Violations violations_;
  sim::Memory memory_{violations_};
};

// One successful AllocatePages call. For AllocateAddress the Limit is the exact base asked for, so
// it equals Expected in those rows.
struct PlacementCase {
  const char* Name;
  EFI_ALLOCATE_TYPE Type;
  EFI_PHYSICAL_ADDRESS Limit;  // ignored for AllocateAnyPages
  uint64_t Pages;
  EFI_PHYSICAL_ADDRESS Expected;
};

// Each block is the highest that fits: its last byte at most the limit.
constexpr PlacementCase kPlacements[] = {
    {"AnyPagesFromAbove4GiB", AllocateAnyPages, 0, 1, 0x200003FFF000},
    {"AnyPagesOfSeveralPages", AllocateAnyPages, 0, 4, 0x200003FFC000},
    {"MaxAddressWithoutALimit", AllocateMaxAddress, UINT64_MAX, 1, 0x200003FFF000},
    {"MaxAddressBelow4GiB", AllocateMaxAddress, 0xFFFFFFFF, 4, 0x33FFC000},
    {"MaxAddressBelow1MiB", AllocateMaxAddress, 0xFFFFF, 1, 0x9F000},
    {"MaxAddressInsideAPage", AllocateMaxAddress, 0x9F7FF, 1, 0x9E000},
    {"MaxAddressOnTheLastByteOfAPage", AllocateMaxAddress, 0x9EFFF, 1, 0x9E000},
    {"AtAnAddressAbove4GiB", AllocateAddress, 0x200000000000, 2, 0x200000000000},
    {"AtAnAddressBelow1MiB", AllocateAddress, 0x10000, 1, 0x10000},
};

class PlacementTest : public MemoryTest, public ::testing::WithParamInterface<PlacementCase> {};

// Each row allocates from empty memory. With limit 0x9F7FF the page at 0x9F000 would end at
// 0x9FFFF, past the limit, so the block drops to 0x9E000, whose last byte is 0x9EFFF. A limit of
// exactly 0x9EFFF gives the same page, because the limit is inclusive.
TEST_P(PlacementTest, BlockLiesAtTheHighestAddressTheLimitAllowsAndIsRealMemory) {
  const PlacementCase& C = GetParam();
  // In and out parameter: it carries the limit or the wanted address in and the base of the block
  // out.
  EFI_PHYSICAL_ADDRESS Address = C.Limit;
  ASSERT_EQ(memory_.AllocatePages(C.Type, EfiBootServicesData, C.Pages, &Address), EFI_SUCCESS);
  EXPECT_EQ(Address, C.Expected) << sim::Hex(Address);
  // The simulated physical address is used directly as a pointer, so the pages must be mapped in
  // the test process at that same number.
  auto* Bytes = reinterpret_cast<uint8_t*>(Address);
  EXPECT_EQ(Bytes[0], sim::Memory::kFreshFill);
  Bytes[C.Pages * EFI_PAGE_SIZE - 1] = 0;  // the whole block is mapped
  EXPECT_EQ(memory_.FreePages(Address, C.Pages), EFI_SUCCESS);
  EXPECT_TRUE(violations_.Empty());
}

INSTANTIATE_TEST_SUITE_P(Limits, PlacementTest, ::testing::ValuesIn(kPlacements),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Takes the whole arena above 4 GiB as one block, so the next AllocateAnyPages has to fall back.
// It then gets the highest page below 4 GiB, 0x33FFF000, and not one from the low arena.
TEST_F(MemoryTest, AnyPagesGoBelow4GiBOnlyWhenNothingAboveIsFree) {
  EFI_PHYSICAL_ADDRESS Above = sim::Memory::kAbove4GiBArenaBase;
  // The arena's end is exclusive, so the difference divided by the page size is the exact page
  // count.
  const uint64_t AbovePages = (sim::Memory::kAbove4GiBArenaEnd - sim::Memory::kAbove4GiBArenaBase) / EFI_PAGE_SIZE;
  ASSERT_EQ(memory_.AllocatePages(AllocateAddress, EfiBootServicesData, AbovePages, &Above), EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS Any = 0;
  ASSERT_EQ(memory_.AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &Any), EFI_SUCCESS);
  EXPECT_EQ(Any, 0x33FFF000u);
  IgnoreStatus(memory_.FreePages(Any, 1));
  IgnoreStatus(memory_.FreePages(Above, AbovePages));
}

// With the low arena full, pages are still free higher up, but all of them lie above the limit.
// The call must fail and not hand out an address the caller cannot use.
TEST_F(MemoryTest, LimitIsKeptWhenNothingBelowItIsFree) {
  EFI_PHYSICAL_ADDRESS Low = sim::Memory::kLowArenaBase;
  const uint64_t LowPages = (sim::Memory::kLowArenaEnd - sim::Memory::kLowArenaBase) / EFI_PAGE_SIZE;
  ASSERT_EQ(memory_.AllocatePages(AllocateAddress, EfiBootServicesData, LowPages, &Low), EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS Page = 0xFFFFF;
  EXPECT_EQ(memory_.AllocatePages(AllocateMaxAddress, EfiBootServicesData, 1, &Page), EFI_OUT_OF_RESOURCES);
  // A failed call leaves the caller's variable as it was, here still the limit.
  EXPECT_EQ(Page, 0xFFFFFu);
  IgnoreStatus(memory_.FreePages(Low, LowPages));
  // Running out of memory is an ordinary outcome for a driver, so unlike a malformed call it
  // records no violation.
  EXPECT_TRUE(violations_.Empty());
}

// AllocateAddress either gives the exact range or fails; it does not move the block elsewhere.
TEST_F(MemoryTest, AddressThatIsNotFreeMemoryIsNotFound) {
  EFI_PHYSICAL_ADDRESS Taken = 0x9F000;
  ASSERT_EQ(memory_.AllocatePages(AllocateAddress, EfiBootServicesData, 1, &Taken), EFI_SUCCESS);
  // Every request is for two pages. 0x9E000 covers up to 0x9FFFF and so meets the taken page,
  // 0x9E800 is not page aligned, and 0x33FFF000 would end at 0x34001000, past the arena's end at
  // 0x34000000. For the last address the end wraps round to 0x1000, so a check that only compares
  // the sum with an arena's end would accept it.
  for (const EFI_PHYSICAL_ADDRESS At : {0x9F000ull, 0x9E000ull /* 2 pages run into the taken one */, 0x9E800ull,
                                        0x100000ull /* no memory there */, 0x33FFF000ull /* 2 pages past the end */,
                                        0xFFFFFFFFFFFFF000ull}) {
    EFI_PHYSICAL_ADDRESS Address = At;
    EXPECT_EQ(memory_.AllocatePages(AllocateAddress, EfiBootServicesData, 2, &Address), EFI_NOT_FOUND)
        << sim::Hex(At);
  }
  // Only the block in Taken is on record; the refused calls left no entry behind.
  EXPECT_EQ(memory_.PageBlocks().size(), 1u);
  IgnoreStatus(memory_.FreePages(Taken, 1));
}

struct TypeCase {
  const char* Name;
  EFI_MEMORY_TYPE Type;
  bool Refused;
};

// The rows sit on both sides of each boundary: 0x6FFFFFFF is refused and 0x70000000 accepted, and
// from there up to 0xFFFFFFFF the OEM and OS loader ranges are both open.
constexpr TypeCase kTypes[] = {
    {"Reserved", EfiReservedMemoryType, false},
    {"BootServicesData", EfiBootServicesData, false},
    {"RuntimeServicesData", EfiRuntimeServicesData, false},
    {"AcpiNvs", EfiACPIMemoryNVS, false},
    {"Conventional", EfiConventionalMemory, true},
    {"Persistent", EfiPersistentMemory, true},
    {"Unaccepted", EfiUnacceptedMemoryType, true},
    {"MaxMemoryType", EfiMaxMemoryType, true},
    {"LastUndefined", EFI_MEMORY_TYPE(0x6FFFFFFF), true},
    {"FirstOem", EFI_MEMORY_TYPE(0x70000000), false},
    {"LastOem", EFI_MEMORY_TYPE(0x7FFFFFFF), false},
    {"FirstOsLoader", EFI_MEMORY_TYPE(0x80000000), false},
    {"LastOsLoader", EFI_MEMORY_TYPE(0xFFFFFFFF), false},
};

class MemoryTypeTest : public MemoryTest, public ::testing::WithParamInterface<TypeCase> {};

// Pages and pool must apply the same rule to the type, so each row makes both calls and expects
// one status from them.
TEST_P(MemoryTypeTest, PagesAndPoolOfATypeFirmwareRefusesAreInvalidChangeNothingAndAreViolations) {
  const TypeCase& C = GetParam();
  const EFI_STATUS Expected = C.Refused ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
  EFI_PHYSICAL_ADDRESS Address = 0xFFFFFFFF;
  EXPECT_EQ(memory_.AllocatePages(AllocateMaxAddress, C.Type, 1, &Address), Expected);
  // A recognisable non-null value, so the refused case can show that the pointer was not
  // overwritten, not even with null.
  void* Buffer = &Address;
  EXPECT_EQ(memory_.AllocatePool(C.Type, 8, &Buffer), Expected);
  if (C.Refused) {
    EXPECT_EQ(Address, 0xFFFFFFFFu);
    EXPECT_EQ(Buffer, &Address);
    EXPECT_THAT(memory_.PageBlocks(), IsEmpty());
    EXPECT_THAT(memory_.Pools(), IsEmpty());
    // Must stop the test on failure, because the lines below index the list.
    ASSERT_EQ(violations_.List().size(), 2u);
    // Types below EfiMaxMemoryType appear by name in the message, the others as "memory type " and
    // a number. Only this prefix is compared, and rfind with position 0 returning 0 means "starts
    // with".
    const std::string Type = std::string(C.Type < EfiMaxMemoryType ? sim::MemoryTypeName(C.Type) : "memory type ");
    EXPECT_EQ(violations_.List()[0].rfind("AllocatePages of " + Type, 0), 0u) << violations_.List()[0];
    EXPECT_EQ(violations_.List()[1].rfind("AllocatePool of " + Type, 0), 0u) << violations_.List()[1];
  } else {
    // Page blocks are looked up by base address and pool blocks by buffer pointer; at() throws if
    // the allocation was not recorded.
    EXPECT_EQ(memory_.PageBlocks().at(Address).Type, C.Type);
    EXPECT_EQ(memory_.Pools().at(Buffer).Type, C.Type);
    EXPECT_EQ(memory_.FreePages(Address, 1), EFI_SUCCESS);
    EXPECT_EQ(memory_.FreePool(Buffer), EFI_SUCCESS);
    EXPECT_TRUE(violations_.Empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Types, MemoryTypeTest, ::testing::ValuesIn(kTypes),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// MaxAllocateType has the value 3, one past the last valid kind, which is the 3h in the message.
// Each refused call adds exactly one violation, in call order.
TEST_F(MemoryTest, AllocationWithoutAPlaceForTheResultOrOfAnUnknownKindIsInvalid) {
  EFI_PHYSICAL_ADDRESS Address = 0;
  EXPECT_EQ(memory_.AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(memory_.AllocatePages(MaxAllocateType, EfiBootServicesData, 1, &Address), EFI_INVALID_PARAMETER);
  EXPECT_EQ(memory_.AllocatePool(EfiBootServicesData, 8, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_THAT(violations_.List(), ElementsAre("AllocatePages without a place for the address",
                                              "AllocatePages with allocate type 3h",
                                              "AllocatePool without a place for the buffer's address"));
  EXPECT_THAT(memory_.PageBlocks(), IsEmpty());
  EXPECT_THAT(memory_.Pools(), IsEmpty());
}

struct FreePagesCase {
  const char* Name;
  uint64_t Offset;  // from the block's base
  uint64_t Pages;   // the block has 4
  EFI_STATUS Expected;
  const char* Violation;  // after "FreePages(<address>, <pages>): "
};

// The messages spell out addresses for a four-page block at 0x33FFC000: offset 0x4000 gives
// 34000000h, just past it. A misaligned address or zero pages is an invalid parameter; a
// well-formed range that is not exactly one block is not found, even when it ends where the block
// ends, as three pages from 0x1000 do.
const FreePagesCase kFreePages[] = {
    {"FewerPages", 0, 3, EFI_NOT_FOUND, "the block at 33FFC000h has 4h pages"},
    {"MorePages", 0, 5, EFI_NOT_FOUND, "the block at 33FFC000h has 4h pages"},
    {"InsideTheBlock", 0x1000, 3, EFI_NOT_FOUND, "no page block allocated at 33FFD000h"},
    {"NotAllocated", 0x4000, 1, EFI_NOT_FOUND, "no page block allocated at 34000000h"},
    {"NotPageAligned", 0x800, 4, EFI_INVALID_PARAMETER, "not a page-aligned address and a page count"},
    {"NoPages", 0, 0, EFI_INVALID_PARAMETER, "not a page-aligned address and a page count"},
};

class FreePagesTest : public MemoryTest, public ::testing::WithParamInterface<FreePagesCase> {};

TEST_P(FreePagesTest, RangeOtherThanAnAllocatedBlockIsRefusedAndTheBlockStays) {
  const FreePagesCase& C = GetParam();
  EFI_PHYSICAL_ADDRESS Base = 0xFFFFFFFF;
  ASSERT_EQ(memory_.AllocatePages(AllocateMaxAddress, EfiReservedMemoryType, 4, &Base), EFI_SUCCESS);
  // The table's messages contain this base, so a change in placement stops the test here, before
  // the texts are compared.
  ASSERT_EQ(Base, 0x33FFC000u);
  const EFI_PHYSICAL_ADDRESS Address = Base + C.Offset;
  EXPECT_EQ(memory_.FreePages(Address, C.Pages), C.Expected);
  EXPECT_THAT(violations_.List(), ElementsAre("FreePages(" + sim::Hex(Address) + ", " + sim::Hex(C.Pages) +
                                              "): " + C.Violation));
  // The refused call must not have released even part of the block; the complete free that follows
  // depends on this too.
  EXPECT_TRUE(memory_.IsAllocated(reinterpret_cast<const void*>(Base), 4 * EFI_PAGE_SIZE));
  EXPECT_EQ(memory_.FreePages(Base, 4), EFI_SUCCESS);
  EXPECT_EQ(memory_.FreePages(Base, 4), EFI_NOT_FOUND);  // freed twice
  EXPECT_EQ(violations_.List().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Ranges, FreePagesTest, ::testing::ValuesIn(kFreePages),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Overwrites one byte past the end of a pool block, as a driver's overrun
// would; under AddressSanitizer the byte is poisoned, so it is opened first.
void Overrun(void* Buffer, uint64_t Size, uint64_t By, uint8_t Value) {
  // By counts from the first byte after the block, so 0 is the byte directly behind the requested
  // size.
  uint8_t* Byte = static_cast<uint8_t*>(Buffer) + Size + By;
  ASAN_UNPOISON_MEMORY_REGION(Byte, 1);
  *Byte = Value;
}

// The size of 5 shows that the tail begins right after the requested bytes, with no rounding up to
// an alignment.
TEST_F(MemoryTest, PoolBlockEndsInDevicePathEndNodes) {
  void* Buffer = nullptr;
  ASSERT_EQ(memory_.AllocatePool(EfiBootServicesData, 5, &Buffer), EFI_SUCCESS);
  const uint8_t* Tail = static_cast<uint8_t*>(Buffer) + 5;
  // Reading the tail also needs it unpoisoned, or AddressSanitizer would stop the test at the
  // comparison.
  ASAN_UNPOISON_MEMORY_REGION(Tail, sizeof(sim::Memory::kPoolTail));
  // Four end nodes of four bytes each: type 7F, subtype FF, length 4. The length is given
  // explicitly because the pattern contains zero bytes.
  EXPECT_EQ(std::memcmp(Tail, "\x7F\xFF\x04\x00\x7F\xFF\x04\x00\x7F\xFF\x04\x00\x7F\xFF\x04\x00", 16), 0);
  EXPECT_EQ(memory_.FreePool(Buffer), EFI_SUCCESS);
  EXPECT_TRUE(violations_.Empty());
}

// The three sizes differ so that each message can be matched to its block. An overrun is recorded
// as a violation, yet FreePool still returns success and drops the block.
TEST_F(MemoryTest, FreePoolReportsABlockWrittenPastItsEndAndStillReleasesIt) {
  void* Intact = nullptr;
  void* First = nullptr;
  void* Last = nullptr;
  ASSERT_EQ(memory_.AllocatePool(EfiBootServicesData, 0x10, &Intact), EFI_SUCCESS);
  ASSERT_EQ(memory_.AllocatePool(EfiBootServicesData, 0x11, &First), EFI_SUCCESS);
  ASSERT_EQ(memory_.AllocatePool(EfiBootServicesData, 0x12, &Last), EFI_SUCCESS);
  Overrun(First, 0x11, 0, 0x00);
  // Hits the last guarded byte. The value has to differ from the 0x00 that the pattern holds
  // there, since an overrun that writes the same value leaves nothing to detect.
  Overrun(Last, 0x12, sizeof(sim::Memory::kPoolTail) - 1, 0x01);
  EXPECT_EQ(memory_.FreePool(Intact), EFI_SUCCESS);
  EXPECT_EQ(memory_.FreePool(First), EFI_SUCCESS);
  EXPECT_EQ(memory_.FreePool(Last), EFI_SUCCESS);
  // The ordinal counts allocations from 1 and includes the intact block, so the damaged ones are
  // numbers 2 and 3.
  EXPECT_THAT(violations_.List(), ElementsAre("FreePool: pool of 11h bytes (2th allocation) written past its end",
                                              "FreePool: pool of 12h bytes (3th allocation) written past its end"));
  EXPECT_THAT(memory_.Pools(), IsEmpty());
}

TEST_F(MemoryTest, CheckReportsALiveBlockWrittenPastItsEndAndLeavesItGuarded) {
  void* Intact = nullptr;
  // Hides the helper function of the same name, which is why the call below is qualified with ::.
  void* Overrun = nullptr;
  ASSERT_EQ(memory_.AllocatePool(EfiBootServicesData, 8, &Intact), EFI_SUCCESS);
  ASSERT_EQ(memory_.AllocatePool(EfiBootServicesData, 8, &Overrun), EFI_SUCCESS);
  ::Overrun(Overrun, 8, 2, 0xAA);
  memory_.Check();
  EXPECT_THAT(violations_.List(), ElementsAre("pool of 8h bytes (2th allocation) written past its end"));
  EXPECT_EQ(memory_.FreePool(Intact), EFI_SUCCESS);
  EXPECT_EQ(memory_.FreePool(Overrun), EFI_SUCCESS);
  // Check only looks: it neither repairs the tail nor forgets the block, so FreePool finds the
  // same damage and adds the second violation. The intact block adds none.
  EXPECT_EQ(violations_.List().size(), 2u);
}

// Goes through the boot services table of a whole notebook, which keeps its own violations, so the
// fixture is not used.
TEST(MemoryEndOfBootTest, PoolWrittenPastItsEndIsAViolationOfTheBoot) {
  sim::Notebook N{sim::Board{}};
  EFI_BOOT_SERVICES* BS = N.SystemTable()->BootServices;
  VOID* Buffer = nullptr;
  ASSERT_EQ(BS->AllocatePool(EfiBootServicesData, 8, &Buffer), EFI_SUCCESS);
  Overrun(Buffer, 8, 0, 0);
  N.CheckEndOfBoot();
  // A block can be reported for both reasons, the overrun before the leak. The ordinal 1 also
  // means that building the notebook makes no counted pool allocation beforehand.
  EXPECT_THAT(N.GetViolations().List(), ElementsAre("pool of 8h bytes (1th allocation) written past its end",
                                                    "pool of 8h bytes (1th allocation) never freed"));
}

}  // namespace
