// The S3 boot script table: its control block, the entries byte for byte,
// growth at the page limit, the lock at DXE SMM ready-to-lock with its two
// lock boxes, and the control block that another module created first.
#include <cstring>
#include <functional>
#include <map>

#include "s3/boot_script_table.h"
#include "s3/s3_state.h"
#include "tests/notebook_fixture.h"
#include "tests/s3/s3_test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using sim::Board;
using sim::DefaultBoard;
using test::Bytes;
using test::Cat;
using test::Fill;
using test::Le;
using test::MemoryAt;

constexpr uint8_t kFresh = sim::Memory::kFreshFill;
constexpr uint64_t kPage = 4096;

class BootScriptTableTest : public test::NotebookTest {
 protected:
  // Initialises the table code alone on the board and clears the trace, so
  // a test sees only its own calls.
  void StartTable(const Board& B) {
    ASSERT_EQ(InitOnly(B), EFI_SUCCESS);
    N().GetTrace().Clear();
  }

  sim::BootScriptControlFields Control() { return test::DxeControl(N()); }

  // The whole allocation of the DXE table.
  Bytes Table() {
    const sim::BootScriptControlFields C = Control();
    return MemoryAt(C.ScriptBase, C.ScriptPages * kPage);
  }

  // Runs only the table initialisation on a fresh image, as the entry does;
  // faults set up in Prepare apply.
  EFI_STATUS InitOnly(const Board& B, const std::function<void(sim::Notebook&)>& Prepare = {}) {
    Create(B);
    if (Prepare) Prepare(N());
    test::AttachDriver(N());
    return InitBootScriptTable();
  }

  std::vector<std::string> PageCalls() { return Calls({"BS.AllocatePages", "BS.FreePages"}); }
};

template <typename T>
EFI_STATUS Write(EFI_BOOT_SCRIPT_WIDTH Width, uint64_t Address, T Value) {
  return AppendMemoryWrite(Width, Address, &Value);
}

template <typename T>
void ReadWrite(EFI_BOOT_SCRIPT_WIDTH Width, uint64_t Address, T Data, T Mask) {
  AppendMemoryReadWrite(Width, Address, &Data, &Mask);
}

// The first entry creates the table: 4 reserved pages below 4 GiB, the
// 13-byte header with TotalLength 0 and its two reserved spans untouched,
// then the entry; no terminator before the lock.
TEST_F(BootScriptTableTest, FirstMemoryWriteCreatesTheTable) {
  StartTable(DefaultBoard());
  EXPECT_EQ(Write<uint16_t>(EfiBootScriptWidthUint16, 0xE0010004, 0x0006), EFI_SUCCESS);

  EXPECT_THAT(ServiceCalls(),
              ElementsAre("BS.AllocatePages(AllocateMaxAddress, EfiReservedMemoryType, 4h, FFFFFFFFh) -> EFI_SUCCESS "
                          "33FFB000h"));
  const sim::BootScriptControlFields C = Control();
  EXPECT_EQ(C.ScriptBase, 0x33FFB000u);
  EXPECT_EQ(C.ScriptLength, 34u);
  EXPECT_EQ(C.ScriptPages, 4u);
  EXPECT_THAT(MemoryAt(C.ScriptBase, 40),
              ElementsAreArray(Cat({{0xAA, 0x00, 0x0D}, Fill(kFresh, 2), {0x00, 0x00, 0x00, 0x00}, Fill(kFresh, 4),
                                    {0x02, 0x00, 0x15, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00,
                                     0x01, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00},
                                    Fill(kFresh, 6)})));
  const auto& Pages = N().GetMemory().PageBlocks();
  ASSERT_EQ(Pages.count(C.ScriptBase), 1u);
  EXPECT_EQ(Pages.at(C.ScriptBase).Type, EfiReservedMemoryType);
  EXPECT_EQ(Pages.at(C.ScriptBase).Pages, 4u);
}

// The entry layouts for every element size: the size comes from the low two
// bits of the width, and the width is stored with all its bits.
struct WidthCase {
  const char* Name;
  uint32_t Width;
  unsigned ElementSize;
};

class EntryLayoutTest : public BootScriptTableTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(EntryLayoutTest, MemoryWriteAndReadWriteBytes) {
  const WidthCase& C = GetParam();
  StartTable(DefaultBoard());
  const uint64_t Value = 0x8877665544332211ull, Data = 0x0102030405060708ull, Mask = 0xF0E0D0C0B0A09080ull;
  const uint64_t Address = 0xFED12345678ull;
  EXPECT_EQ(AppendMemoryWrite(C.Width, Address, &Value), EFI_SUCCESS);
  AppendMemoryReadWrite(C.Width, Address + 4, &Data, &Mask);

  const unsigned S = C.ElementSize;
  const Bytes Expected = Cat({Le(0x0002, 2), Le(19 + S, 1), Le(C.Width, 4), Le(1, 4), Le(Address, 8), Le(Value, S),
                              Le(0x0003, 2), Le(15 + 2 * S, 1), Le(C.Width, 4), Le(Address + 4, 8), Le(Data, S),
                              Le(Mask, S)});
  const sim::BootScriptControlFields Control = test::DxeControl(N());
  EXPECT_EQ(Control.ScriptLength, 13 + Expected.size());
  EXPECT_THAT(MemoryAt(Control.ScriptBase + 13, Expected.size()), ElementsAreArray(Expected));
}

INSTANTIATE_TEST_SUITE_P(Widths, EntryLayoutTest,
                         ::testing::Values(WidthCase{"Uint8", EfiBootScriptWidthUint8, 1},
                                           WidthCase{"Uint16", EfiBootScriptWidthUint16, 2},
                                           WidthCase{"Uint32", EfiBootScriptWidthUint32, 4},
                                           WidthCase{"Uint64", EfiBootScriptWidthUint64, 8},
                                           WidthCase{"FifoUint16", 5, 2}, WidthCase{"TopBitSetUint32", 0x80000002u, 4}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Before the lock a 4-page table takes entries while ScriptLength stays at
// most 8189 (two pages less three bytes for the terminator); the next entry
// grows it by 2 pages, copies the bytes in use and frees the old pages.
TEST_F(BootScriptTableTest, GrowsByTwoPagesAtTheHeldBackLimit) {
  StartTable(DefaultBoard());
  // 13 + 352 × 23 + 4 × 20 = 8189.
  for (int i = 0; i < 352; ++i) ASSERT_EQ(Write<uint32_t>(EfiBootScriptWidthUint32, 0xA0000000 + 4 * i, i), EFI_SUCCESS);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Write<uint8_t>(EfiBootScriptWidthUint8, 0xB0000000 + i, i), EFI_SUCCESS);
  const uint64_t OldBase = Control().ScriptBase;
  ASSERT_EQ(Control().ScriptLength, 8189u);
  EXPECT_EQ(Control().ScriptPages, 4u);
  EXPECT_EQ(PageCalls().size(), 1u);  // the table's creation only
  const Bytes InUse = MemoryAt(OldBase, 8189);

  N().GetTrace().Clear();
  ASSERT_EQ(Write<uint8_t>(EfiBootScriptWidthUint8, 0xC0000000, 0x5A), EFI_SUCCESS);
  const sim::BootScriptControlFields C = Control();
  EXPECT_THAT(PageCalls(),
              ElementsAre("BS.AllocatePages(AllocateMaxAddress, EfiReservedMemoryType, 6h, FFFFFFFFh) -> EFI_SUCCESS " +
                              sim::Hex(C.ScriptBase),
                          "BS.FreePages(" + sim::Hex(OldBase) + ", 4h) -> EFI_SUCCESS"));
  EXPECT_EQ(C.ScriptPages, 6u);
  EXPECT_EQ(C.ScriptLength, 8209u);
  EXPECT_THAT(MemoryAt(C.ScriptBase, 8189), ElementsAreArray(InUse));
  EXPECT_THAT(MemoryAt(C.ScriptBase + 8189, 20),
              ElementsAreArray(Cat({{0x02, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}, Le(0xC0000000, 8),
                                    {0x5A}})));
  EXPECT_EQ(N().GetMemory().PageBlocks().count(OldBase), 0u);

  // And by 2 again once (6 − 2) × 4096 − 3 would be passed.
  while (Control().ScriptLength + 20 <= 16381) ASSERT_EQ(Write<uint8_t>(EfiBootScriptWidthUint8, 0xC1, 0), EFI_SUCCESS);
  EXPECT_EQ(Control().ScriptPages, 6u);
  ASSERT_EQ(Write<uint8_t>(EfiBootScriptWidthUint8, 0xC2, 0), EFI_SUCCESS);
  EXPECT_EQ(Control().ScriptPages, 8u);
  EXPECT_EQ(sim::DecodeDxeBootScript(N()).Error, "");
}

// No pages for a new or a grown table: the entry is refused and the table
// stays as it was; a later entry with pages to be had goes in.
TEST_F(BootScriptTableTest, RefusedWithoutPagesAndTheTableStaysAsItWas) {
  ASSERT_EQ(InitOnly(DefaultBoard(),
                     [](sim::Notebook& N) { N.GetFaults().FailAt("BS.AllocatePages", 2, EFI_OUT_OF_RESOURCES.Value); }),
            EFI_SUCCESS);
  EXPECT_EQ(Write<uint16_t>(EfiBootScriptWidthUint16, 0xE0010004, 6), EFI_OUT_OF_RESOURCES);
  ReadWrite<uint32_t>(EfiBootScriptWidthUint32, 0xE0010010, 8, 0xFFFFFFF7);  // creates the table now
  EXPECT_EQ(Control().ScriptLength, 13u + 23u);

  while (Control().ScriptLength + 20 + 3 <= 2 * kPage) {
    ASSERT_EQ(Write<uint8_t>(EfiBootScriptWidthUint8, 0xB0000000, 1), EFI_SUCCESS);
  }
  const sim::BootScriptControlFields Before = Control();
  const Bytes TableBefore = Table();
  N().GetFaults().FailAt("BS.AllocatePages", 4, EFI_OUT_OF_RESOURCES.Value);  // page, table, growth
  N().GetTrace().Clear();
  EXPECT_EQ(Write<uint8_t>(EfiBootScriptWidthUint8, 0xB0000000, 2), EFI_OUT_OF_RESOURCES);
  EXPECT_THAT(PageCalls(), ElementsAre(::testing::HasSubstr("6h, FFFFFFFFh) -> EFI_OUT_OF_RESOURCES")));
  EXPECT_EQ(Control().ScriptBase, Before.ScriptBase);
  EXPECT_EQ(Control().ScriptLength, Before.ScriptLength);
  EXPECT_EQ(Control().ScriptPages, 4u);
  EXPECT_EQ(Table(), TableBefore);

  EXPECT_EQ(Write<uint8_t>(EfiBootScriptWidthUint8, 0xB0000000, 3), EFI_SUCCESS);
  EXPECT_EQ(Control().ScriptPages, 6u);
}

// A new control block: a zeroed 24 bytes at the start of a reserved page
// below 4 GiB, published in the PCD entry, and the ready-to-lock handler
// registered at TPL_CALLBACK.
TEST_F(BootScriptTableTest, InitialisationCreatesAndPublishesTheControlBlock) {
  EXPECT_EQ(InitOnly(DefaultBoard()), EFI_SUCCESS);
  const uint64_t Address = test::DxeControlAddress(N());
  EXPECT_EQ(Address, 0x33FFF000u);
  EXPECT_TRUE(N().GetPcdTokenSpaces().Find(kBootScriptPcdTokenSpaceGuid, 0x30000)->Written);
  EXPECT_THAT(MemoryAt(Address, 32), ElementsAreArray(Cat({Fill(0, 24), Fill(kFresh, 8)})));
  EXPECT_EQ(N().GetMemory().PageBlocks().at(Address).Type, EfiReservedMemoryType);
  EXPECT_EQ(gS3.CurrentControl, reinterpret_cast<BOOT_SCRIPT_CONTROL*>(Address));
  ASSERT_EQ(N().GetEvents().All().size(), 1u);
  const sim::Event& E = *N().GetEvents().All().front();
  EXPECT_EQ(E.Type, EVT_NOTIFY_SIGNAL);
  EXPECT_EQ(E.NotifyTpl, TPL_CALLBACK);
  EXPECT_EQ(E.Context, nullptr);
  EXPECT_FALSE(E.Group.has_value());
}

// Without the control block's page, or without the PCD protocol to share it
// through, nothing is registered and every entry is refused without an
// allocation.
struct NoControlBlockCase {
  const char* Name;
  bool PcdProtocolPresent;
  bool FailControlPage;
  EFI_STATUS Status;
};

class NoControlBlockTest : public BootScriptTableTest, public ::testing::WithParamInterface<NoControlBlockCase> {};

TEST_P(NoControlBlockTest, RefusesEveryEntry) {
  const NoControlBlockCase& C = GetParam();
  Board B = DefaultBoard();
  B.PcdProtocolPresent = C.PcdProtocolPresent;
  EXPECT_EQ(InitOnly(B,
                     [&](sim::Notebook& N) {
                       if (C.FailControlPage) N.GetFaults().FailAt("BS.AllocatePages", 1, EFI_OUT_OF_RESOURCES.Value);
                     }),
            C.Status);
  EXPECT_EQ(gS3.CurrentControl, nullptr);
  EXPECT_THAT(Calls({"PcdProtocol.Set64", "BS.CreateEvent"}), IsEmpty());

  const size_t CallsBefore = ServiceCalls().size();
  EXPECT_EQ(Write<uint16_t>(EfiBootScriptWidthUint16, 0xE0010004, 6), EFI_OUT_OF_RESOURCES);
  ReadWrite<uint32_t>(EfiBootScriptWidthUint32, 0xE0010010, 8, 0xFFFFFFF7);
  EXPECT_EQ(ServiceCalls().size(), CallsBefore);
  EXPECT_TRUE(N().GetEvents().All().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, NoControlBlockTest,
                         ::testing::Values(NoControlBlockCase{"NoPage", true, true, EFI_OUT_OF_RESOURCES},
                                           NoControlBlockCase{"NoPcdProtocol", false, false, EFI_NOT_FOUND}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The driver still starts when the table cannot.
TEST_F(BootScriptTableTest, FailedInitialisationLeavesTheEntryStatusAlone) {
  Create(DefaultBoard()).GetFaults().FailAt("BS.AllocatePages", 1, EFI_OUT_OF_RESOURCES.Value);
  const sim::BootOutcome Outcome = N().LoadDriver();
  ASSERT_TRUE(Outcome.EntryReturned);
  EXPECT_EQ(Outcome.EntryStatus, EFI_SUCCESS);
  EXPECT_EQ(N().NvsArea()->GraphicsMode, 0x13);
}

// Another module created the control block first: it is used as found,
// nothing is allocated or registered, and entries go behind that module's.
TEST_F(BootScriptTableTest, ControlBlockOfAnotherModuleIsUsedAsFound) {
  Board B = DefaultBoard();
  B.BootScriptControlByAnotherModule = true;
  Create(B);
  const uint64_t Control = test::DxeControlAddress(N());
  ASSERT_NE(Control, 0u);
  EFI_PHYSICAL_ADDRESS Base = 0xFFFFFFFF;
  ASSERT_EQ(N().GetMemory().AllocatePages(AllocateMaxAddress, EfiReservedMemoryType, 4, &Base), EFI_SUCCESS);
  const Bytes TheirTable = Cat({{0xAA, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                                {0x02, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},
                                Le(0xFED00000, 8), {0x77}});
  test::PutMemory(Base, TheirTable);
  test::PutMemory(Control, Cat({Le(Base, 8), Le(TheirTable.size(), 4), Le(4, 2)}));

  test::AttachDriver(N());
  EXPECT_EQ(InitBootScriptTable(), EFI_SUCCESS);
  EXPECT_THAT(Calls({"BS.AllocatePages", "PcdProtocol.", "BS.CreateEvent(", "BS.RegisterProtocolNotify"}),
              ElementsAre("PcdProtocol.Get64(BootScriptPcdTokenSpaceGuid, 30000h) -> " + sim::Hex(Control)));
  EXPECT_EQ(gS3.CurrentControl, reinterpret_cast<BOOT_SCRIPT_CONTROL*>(Control));

  EXPECT_EQ(Write<uint16_t>(EfiBootScriptWidthUint16, 0xE0010004, 6), EFI_SUCCESS);
  const sim::DecodedBootScript Script = sim::DecodeDxeBootScript(N());
  EXPECT_EQ(Script.Error, "");
  EXPECT_THAT(Script.Entries, ElementsAre(sim::MemWrite(EfiBootScriptWidthUint8, 0xFED00000, 0x77),
                                          sim::MemWrite(EfiBootScriptWidthUint16, 0xE0010004, 6)));
  // The module that created the block locks it; this driver does not.
  N().InstallDxeSmmReadyToLock();
  EXPECT_EQ(test::DxeControl(N()).Locked, 0);
  EXPECT_THAT(N().GetSmmCommunication().Messages(), IsEmpty());
}

// What PCD entry 30000h names is taken for a control block only where it can
// be one: a page below 4 GiB that the memory map shows as reserved or ACPI
// NVS, with fields that agree with a table in such pages. Anything else (the
// value OVMF's PCD database answers for an entry it lacks, a page of free
// memory that reads zeros, fields that disagree with their pages) is left
// as it is, PCD entry included, and this image records no entry.
struct FoundCase {
  const char* Name;
  // Lays out on N what the PCD entry names and returns that address.
  uint64_t (*Prepare)(sim::Notebook& N);
  bool Usable;
  bool MapRead;  // the address passed the checks that need no memory map
};

void PrintTo(const FoundCase& C, std::ostream* Os) { *Os << C.Name; }

uint64_t ZeroedPages(sim::Notebook& N, EFI_MEMORY_TYPE Type, uint64_t Count) {
  EFI_PHYSICAL_ADDRESS At = 0xFFFFFFFF;
  if (N.GetMemory().AllocatePages(AllocateMaxAddress, Type, Count, &At).IsError()) return 0;
  test::PutMemory(At, Fill(0, Count * kPage));
  return At;
}

uint64_t ControlOver(sim::Notebook& N, uint64_t Base, uint32_t Length, uint16_t Pages) {
  const uint64_t Control = ZeroedPages(N, EfiReservedMemoryType, 1);
  test::PutMemory(Control, Cat({Le(Base, 8), Le(Length, 4), Le(Pages, 2)}));
  return Control;
}

const Bytes kTableHeader = {0xAA, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

uint64_t TableIn(sim::Notebook& N, EFI_MEMORY_TYPE Type, uint16_t Pages) {
  const uint64_t Base = ZeroedPages(N, Type, Pages);
  test::PutMemory(Base, kTableHeader);
  return Base;
}

uint64_t ControlWithTable(sim::Notebook& N, uint32_t Length, uint16_t Pages) {
  return ControlOver(N, TableIn(N, EfiReservedMemoryType, 4), Length, Pages);
}

const FoundCase kFoundCases[] = {
    {"MeasuredOnOvmf", [](sim::Notebook&) -> uint64_t { return 0x0078000001400000; }, false, false},
    {"NotPageAligned", [](sim::Notebook& N) { return ZeroedPages(N, EfiReservedMemoryType, 1) + 8; }, false, false},
    {"OutsideTheMemoryMap", [](sim::Notebook&) -> uint64_t { return 0x20000000; }, false, true},
    {"FreeMemoryReadingZeros",
     [](sim::Notebook& N) {
       const uint64_t At = ZeroedPages(N, EfiBootServicesData, 1);
       IgnoreStatus(N.GetMemory().FreePages(At, 1));
       return At;
     },
     false, true},
    {"RuntimeServicesData", [](sim::Notebook& N) { return ZeroedPages(N, EfiRuntimeServicesData, 1); }, false, true},
    {"LengthPastThePages", [](sim::Notebook& N) { return ControlWithTable(N, 4 * kPage + 1, 4); }, false, true},
    {"LengthNear4GiB", [](sim::Notebook& N) { return ControlWithTable(N, 0xFFFFFFF0u, 4); }, false, true},
    {"TableOfNoPages", [](sim::Notebook& N) { return ControlWithTable(N, 0, 0); }, false, true},
    {"LengthShorterThanTheHeader", [](sim::Notebook& N) { return ControlWithTable(N, 12, 4); }, false, true},
    {"TableNotPageAligned",
     [](sim::Notebook& N) { return ControlOver(N, TableIn(N, EfiReservedMemoryType, 4) + 16, 13, 3); }, false, true},
    {"TableInRuntimeServicesData",
     [](sim::Notebook& N) { return ControlOver(N, TableIn(N, EfiRuntimeServicesData, 4), 13, 4); }, false, true},
    {"TablePastItsPages", [](sim::Notebook& N) { return ControlWithTable(N, 13, 5); }, false, true},
    {"TableWithoutItsHeader",
     [](sim::Notebook& N) { return ControlOver(N, ZeroedPages(N, EfiReservedMemoryType, 4), 13, 4); }, false, true},
    {"EmptyInReservedMemory", [](sim::Notebook& N) { return ZeroedPages(N, EfiReservedMemoryType, 1); }, true, true},
    {"EmptyInAcpiNvs", [](sim::Notebook& N) { return ZeroedPages(N, EfiACPIMemoryNVS, 1); }, true, true},
    {"TableInAdjoiningReservedAndNvsBlocks",
     [](sim::Notebook& N) {
       const uint64_t High = ZeroedPages(N, EfiACPIMemoryNVS, 2);
       const uint64_t Low = TableIn(N, EfiReservedMemoryType, 2);
       return Low + 2 * kPage == High ? ControlOver(N, Low, 13, 4) : 0;
     },
     true, true},
};

class FoundControlBlockTest : public BootScriptTableTest, public ::testing::WithParamInterface<FoundCase> {
 protected:
  // Every page block's bytes, to show that nothing was written anywhere.
  std::map<uint64_t, Bytes> PageContents() {
    std::map<uint64_t, Bytes> Out;
    for (const auto& [Base, Block] : N().GetMemory().PageBlocks()) Out[Base] = MemoryAt(Base, Block.Pages * kPage);
    return Out;
  }
};

TEST_P(FoundControlBlockTest, IsUsedOnlyWhereItCanBeOne) {
  const FoundCase& C = GetParam();
  uint64_t Found = 0;
  const EFI_STATUS Status = InitOnly(DefaultBoard(), [&](sim::Notebook& N) {
    Found = C.Prepare(N);
    N.GetPcdTokenSpaces().Declare(kBootScriptPcdTokenSpaceGuid, kBootScriptControlPcdToken, Found);
  });
  ASSERT_NE(Found, 0u);
  const std::vector<std::string> MapCalls = Calls({"BS.GetMemoryMap", "BS.AllocatePool", "BS.FreePool"});
  EXPECT_EQ(MapCalls.size(), C.MapRead ? 4u : 0u);
  EXPECT_THAT(Calls({"PcdProtocol.", "BS.AllocatePages", "BS.CreateEvent"}),
              ElementsAre("PcdProtocol.Get64(BootScriptPcdTokenSpaceGuid, 30000h) -> " + sim::Hex(Found)));
  if (C.Usable) {
    EXPECT_EQ(Status, EFI_SUCCESS);
    EXPECT_EQ(gS3.CurrentControl, reinterpret_cast<BOOT_SCRIPT_CONTROL*>(Found));
    EXPECT_EQ(Write<uint16_t>(EfiBootScriptWidthUint16, 0xE0010004, 6), EFI_SUCCESS);
    EXPECT_THAT(sim::DecodeDxeBootScript(N()).Entries,
                ElementsAre(sim::MemWrite(EfiBootScriptWidthUint16, 0xE0010004, 6)));
    return;
  }
  EXPECT_EQ(Status, EFI_NOT_FOUND);
  EXPECT_EQ(gS3.CurrentControl, nullptr);
  const std::map<uint64_t, Bytes> Before = PageContents();
  N().GetTrace().Clear();
  EXPECT_EQ(Write<uint16_t>(EfiBootScriptWidthUint16, 0xE0010004, 6), EFI_OUT_OF_RESOURCES);
  ReadWrite<uint32_t>(EfiBootScriptWidthUint32, 0xE0010010, 8, 0xFFFFFFF7);
  N().InstallDxeSmmReadyToLock();
  EXPECT_THAT(ServiceCalls(), IsEmpty());
  EXPECT_EQ(PageContents(), Before);
  EXPECT_EQ(N().GetPcdTokenSpaces().Find(kBootScriptPcdTokenSpaceGuid, kBootScriptControlPcdToken)->Value, Found);
}

INSTANTIATE_TEST_SUITE_P(Cases, FoundControlBlockTest, ::testing::ValuesIn(kFoundCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The memory map is read into pool of its reported size and two spare
// descriptors, walked in the firmware's descriptor steps, and given back.
TEST_F(BootScriptTableTest, FoundControlBlockIsCheckedAgainstTheMemoryMap) {
  Board B = DefaultBoard();
  B.BootScriptControlByAnotherModule = true;
  Create(B);
  test::AttachDriver(N());
  ASSERT_EQ(InitBootScriptTable(), EFI_SUCCESS);
  EXPECT_THAT(Calls({"BS.GetMemoryMap", "BS.AllocatePool", "BS.FreePool"}),
              ElementsAre("BS.GetMemoryMap(0h) -> EFI_BUFFER_TOO_SMALL",
                          "BS.AllocatePool(EfiBootServicesData, 120h) -> EFI_SUCCESS",
                          "BS.GetMemoryMap(120h) -> EFI_SUCCESS C0h", "BS.FreePool() -> EFI_SUCCESS"));
}

// The lock closes the table (terminator at ScriptLength, TotalLength), sets
// Locked, and saves the whole allocation and the 8 bytes of ScriptBase, each
// followed by its attributes, in this order.
TEST_F(BootScriptTableTest, LockClosesTheTableAndSavesTwoLockBoxes) {
  StartTable(DefaultBoard());
  ASSERT_EQ(Write<uint16_t>(EfiBootScriptWidthUint16, 0xE0010004, 0x0006), EFI_SUCCESS);
  ReadWrite<uint32_t>(EfiBootScriptWidthUint32, 0xE0010010, 0x00000008, 0xFFFFFFF7);
  const uint64_t Control = test::DxeControlAddress(N());
  const uint64_t Base = test::DxeControl(N()).ScriptBase;
  N().GetTrace().Clear();

  N().InstallDxeSmmReadyToLock();

  EXPECT_THAT(MemoryAt(Base, 64),
              ElementsAreArray(Cat({{0xAA, 0x00, 0x0D}, Fill(kFresh, 2), {0x3C, 0x00, 0x00, 0x00}, Fill(kFresh, 4),
                                    {0x02, 0x00, 0x15, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00,
                                     0x01, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00},
                                    {0x03, 0x00, 0x17, 0x02, 0x00, 0x00, 0x00}, Le(0xE0010010, 8),
                                    {0x08, 0x00, 0x00, 0x00, 0xF7, 0xFF, 0xFF, 0xFF},
                                    {0xFF, 0x00, 0x03}, Fill(kFresh, 4)})));
  EXPECT_THAT(MemoryAt(Control, 24),
              ElementsAreArray(Cat({Le(Base, 8), Le(57, 4), Le(4, 2), Fill(0, 6), {0x01}, Fill(0, 3)})));

  EXPECT_THAT(Calls({"Platform.", "BS.", "SmmCommunication.", "LockBoxKeeper."}),
              ElementsAre("Platform.InstallDxeSmmReadyToLock",
                          "BS.LocateProtocol(EFI_DXE_SMM_READY_TO_LOCK_PROTOCOL) -> EFI_SUCCESS",
                          "BS.LocateProtocol(EFI_SMM_COMMUNICATION_PROTOCOL) -> EFI_SUCCESS",
                          "SmmCommunication.Communicate(LockBoxHandlerGuid, 48h) -> EFI_SUCCESS",
                          "LockBoxKeeper.Save(ScriptTableLockBoxGuid, " + sim::Hex(Base) + ", 4000h) -> EFI_SUCCESS",
                          "BS.LocateProtocol(EFI_SMM_COMMUNICATION_PROTOCOL) -> EFI_SUCCESS",
                          "SmmCommunication.Communicate(LockBoxHandlerGuid, 40h) -> EFI_SUCCESS",
                          "LockBoxKeeper.SetAttributes(ScriptTableLockBoxGuid, 1h) -> EFI_SUCCESS",
                          "BS.LocateProtocol(EFI_SMM_COMMUNICATION_PROTOCOL) -> EFI_SUCCESS",
                          "SmmCommunication.Communicate(LockBoxHandlerGuid, 48h) -> EFI_SUCCESS",
                          "LockBoxKeeper.Save(ScriptBaseLockBoxGuid, " + sim::Hex(Control) + ", 8h) -> EFI_SUCCESS",
                          "BS.LocateProtocol(EFI_SMM_COMMUNICATION_PROTOCOL) -> EFI_SUCCESS",
                          "SmmCommunication.Communicate(LockBoxHandlerGuid, 40h) -> EFI_SUCCESS",
                          "LockBoxKeeper.SetAttributes(ScriptBaseLockBoxGuid, 1h) -> EFI_SUCCESS"));
  EXPECT_THAT(test::SentMessages(N()),
              ElementsAre(test::LockBoxMessage(1, test::kScriptTableLockBoxGuidBytes, {Base, 4 * kPage}),
                          test::LockBoxMessage(4, test::kScriptTableLockBoxGuidBytes, {1}),
                          test::LockBoxMessage(1, test::kScriptBaseLockBoxGuidBytes, {Control, 8}),
                          test::LockBoxMessage(4, test::kScriptBaseLockBoxGuidBytes, {1})));

  const sim::LockBox* TableBox = N().GetSmmCommunication().Keeper().Find(kScriptTableLockBoxGuid);
  ASSERT_NE(TableBox, nullptr);
  EXPECT_EQ(TableBox->Data, MemoryAt(Base, 4 * kPage));  // the held-back pages included
  EXPECT_EQ(TableBox->Attributes, 1u);
  EXPECT_EQ(TableBox->SavedFrom, Base);
  const sim::LockBox* BaseBox = N().GetSmmCommunication().Keeper().Find(kScriptBaseLockBoxGuid);
  ASSERT_NE(BaseBox, nullptr);
  EXPECT_EQ(BaseBox->Data, Le(Base, 8));
  EXPECT_EQ(BaseBox->Attributes, 1u);
  EXPECT_EQ(BaseBox->SavedFrom, Control);
}

// On S3 resume the firmware puts both boxes back where they came from.
TEST_F(BootScriptTableTest, LockBoxesBringTheTableBackOnResume) {
  StartTable(DefaultBoard());
  ASSERT_EQ(Write<uint32_t>(EfiBootScriptWidthUint32, 0xE0010010, 0x12345678), EFI_SUCCESS);
  N().InstallDxeSmmReadyToLock();
  const uint64_t Control = test::DxeControlAddress(N());
  const uint64_t Base = test::DxeControl(N()).ScriptBase;
  const Bytes Closed = MemoryAt(Base, 4 * kPage);

  test::PutMemory(Base, Fill(0x00, 4 * kPage));
  test::PutMemory(Control, Fill(0x00, 8));
  N().GetSmmCommunication().Keeper().RestoreInPlaceOnResume();
  EXPECT_EQ(MemoryAt(Base, 4 * kPage), Closed);
  EXPECT_EQ(test::DxeControl(N()).ScriptBase, Base);
}

// Once locked, entries are refused outside SMRAM and the table is left as it
// is; another installation of the protocol does nothing at all.
TEST_F(BootScriptTableTest, AfterTheLockNothingChanges) {
  StartTable(DefaultBoard());
  ASSERT_EQ(Write<uint16_t>(EfiBootScriptWidthUint16, 0xE0010004, 6), EFI_SUCCESS);
  N().InstallDxeSmmReadyToLock();
  const Bytes Locked = Table();
  const sim::BootScriptControlFields Before = Control();
  const size_t Messages = N().GetSmmCommunication().Messages().size();
  N().GetTrace().Clear();

  EXPECT_EQ(Write<uint16_t>(EfiBootScriptWidthUint16, 0xE0010008, 7), EFI_OUT_OF_RESOURCES);
  ReadWrite<uint32_t>(EfiBootScriptWidthUint32, 0xE0010010, 8, 0xFFFFFFF7);
  N().InstallDxeSmmReadyToLock();

  EXPECT_THAT(ServiceCalls(), ElementsAre("BS.LocateProtocol(EFI_DXE_SMM_READY_TO_LOCK_PROTOCOL) -> EFI_SUCCESS"));
  EXPECT_EQ(N().GetSmmCommunication().Messages().size(), Messages);
  EXPECT_EQ(Table(), Locked);
  EXPECT_EQ(Control().ScriptLength, Before.ScriptLength);
  EXPECT_EQ(Control().Locked, 1);
}

// Locked before any entry, at start or later: there is no table to close,
// the table's save is refused for want of a buffer (its attributes are
// still asked for, and the keeper knows no such box), ScriptBase is saved
// as 8 zero bytes, and no table is ever created afterwards.
class LockBeforeAnyEntryTest : public BootScriptTableTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LockBeforeAnyEntryTest, SavesZeroScriptBaseAndRefusesEntries) {
  const bool AtStart = GetParam();
  Board B = DefaultBoard();
  if (AtStart) B.DxeSmmReadyToLock = Board::ReadyToLock::AtStart;
  ASSERT_EQ(InitOnly(B), EFI_SUCCESS);
  if (!AtStart) N().InstallDxeSmmReadyToLock();
  const uint64_t Control = test::DxeControlAddress(N());

  EXPECT_EQ(test::DxeControl(N()).Locked, 1);
  EXPECT_EQ(test::DxeControl(N()).ScriptBase, 0u);
  EXPECT_THAT(test::SentMessages(N()),
              ElementsAre(test::LockBoxMessage(4, test::kScriptTableLockBoxGuidBytes, {1}),
                          test::LockBoxMessage(1, test::kScriptBaseLockBoxGuidBytes, {Control, 8}),
                          test::LockBoxMessage(4, test::kScriptBaseLockBoxGuidBytes, {1})));
  EXPECT_THAT(Calls({"LockBoxKeeper.SetAttributes(ScriptTableLockBoxGuid"}),
              ElementsAre(::testing::EndsWith("EFI_NOT_FOUND")));
  const sim::LockBox* BaseBox = N().GetSmmCommunication().Keeper().Find(kScriptBaseLockBoxGuid);
  ASSERT_NE(BaseBox, nullptr);
  EXPECT_EQ(BaseBox->Data, Fill(0, 8));

  EXPECT_EQ(Write<uint16_t>(EfiBootScriptWidthUint16, 0xE0010004, 6), EFI_OUT_OF_RESOURCES);
  EXPECT_THAT(Calls({"BS.AllocatePages"}), ElementsAre(::testing::HasSubstr(", 1h, ")));  // the control block only
}

INSTANTIATE_TEST_SUITE_P(AtStartOrLater, LockBeforeAnyEntryTest, ::testing::Bool(),
                         [](const auto& Info) { return std::string(Info.param ? "AtStart" : "Later"); });

// Whatever becomes of the lock-box messages, the table is closed and locked
// the same, and no error reaches anyone.
struct LockBoxTroubleCase {
  const char* Name;
  bool SmmCommunicationPresent;
  bool KeeperPresent;
  const char* Fault;
};

class LockBoxTroubleTest : public BootScriptTableTest, public ::testing::WithParamInterface<LockBoxTroubleCase> {};

TEST_P(LockBoxTroubleTest, TableIsClosedAndLockedAllTheSame) {
  const LockBoxTroubleCase& C = GetParam();
  Board B = DefaultBoard();
  B.SmmCommunicationPresent = C.SmmCommunicationPresent;
  B.LockBoxKeeperPresent = C.KeeperPresent;
  StartTable(B);
  if (C.Fault != nullptr) N().GetFaults().FailFrom(C.Fault, 1, EFI_DEVICE_ERROR.Value);
  ASSERT_EQ(Write<uint16_t>(EfiBootScriptWidthUint16, 0xE0010004, 6), EFI_SUCCESS);
  N().InstallDxeSmmReadyToLock();

  const sim::DecodedBootScript Script = sim::DecodeDxeBootScript(N());
  EXPECT_EQ(Script.Error, "");
  EXPECT_TRUE(Script.Terminated);
  EXPECT_EQ(Script.TotalLength, 37u);
  EXPECT_EQ(Control().Locked, 1);
  EXPECT_TRUE(N().GetSmmCommunication().Keeper().Boxes().empty());
  EXPECT_EQ(Write<uint16_t>(EfiBootScriptWidthUint16, 0xE0010004, 6), EFI_OUT_OF_RESOURCES);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockBoxTroubleTest,
    ::testing::Values(LockBoxTroubleCase{"NoSmmCommunication", false, true, nullptr},
                      LockBoxTroubleCase{"NoKeeper", true, false, nullptr},
                      LockBoxTroubleCase{"CommunicateFails", true, true, "SmmCommunication.Communicate"},
                      LockBoxTroubleCase{"KeeperRefusesSaves", true, true, "LockBoxKeeper.Save"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
