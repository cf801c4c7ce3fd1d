// The SMRAM half of the boot script table, played through its lifecycle on a
// notebook whose driver runs inside SMRAM: the SMRAM copy of the control
// block, the switch at SMM ready-to-lock, entries mirrored into the table
// lock box up to the full allocation, the end-of-boot save, and the return
// to the end-of-boot script after an S3 resume; then the paths that must
// never act (outside SMRAM, no copy) or never write (a lock before any
// entry, control block fields that do not fit the table).
#include <algorithm>
#include <cstring>
#include <functional>

#include "s3/boot_script_table.h"
#include "s3/s3_state.h"
#include "tests/notebook_fixture.h"
#include "tests/s3/s3_test_support.h"
#include "uefi/smm_end_of_boot.h"
#include "uefi/smm_ready_to_lock.h"

namespace {

using sim::Board;
using sim::DefaultBoard;
using test::Bytes;
using test::Cat;
using test::Fill;
using test::Le;
using test::LockBoxMessage;
using test::MemoryAt;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr uint64_t kPage = 4096;
constexpr uint64_t kTableBytes = 4 * kPage;
constexpr uint8_t kFresh = sim::Memory::kFreshFill;
const Bytes kTerminator = {0xFF, 0x00, 0x03};

// The default notebook with the driver loaded inside SMRAM and PCD token 63
// in the database.
Board SmramBoard() {
  Board B = DefaultBoard();
  B.InSmram = true;
  B.PcdTokens[63] = 0;
  return B;
}

Bytes ControlBytes(uint64_t Base, uint32_t Length, uint16_t Pages, uint8_t SmmCopy, uint8_t EndOfBootSaved,
                   uint32_t EndOfBootLength, uint8_t Locked, uint8_t Marker) {
  return Cat({Le(Base, 8),
              Le(Length, 4),
              Le(Pages, 2),
              {SmmCopy, EndOfBootSaved},
              Le(EndOfBootLength, 4),
              {Locked, Marker, 0x00, 0x00}});
}

Bytes MemWriteBytes(uint32_t Width, uint64_t Address, uint64_t Value, unsigned Size) {
  return Cat({Le(0x0002, 2), Le(19 + Size, 1), Le(Width, 4), Le(1, 4), Le(Address, 8), Le(Value, Size)});
}

Bytes ReadWriteBytes(uint32_t Width, uint64_t Address, uint64_t Data, uint64_t Mask, unsigned Size) {
  return Cat({Le(0x0003, 2), Le(15 + 2 * Size, 1), Le(Width, 4), Le(Address, 8), Le(Data, Size), Le(Mask, Size)});
}

uint64_t FieldOf(const Bytes& Message, unsigned Index) {
  uint64_t Value = 0;
  std::memcpy(&Value, Message.data() + 56 + 8 * Index, sizeof(Value));
  return Value;
}

template <typename T>
EFI_STATUS Write(EFI_BOOT_SCRIPT_WIDTH Width, uint64_t Address, T Value) {
  return AppendMemoryWrite(Width, Address, &Value);
}

template <typename T>
void ReadWrite(EFI_BOOT_SCRIPT_WIDTH Width, uint64_t Address, T Data, T Mask) {
  AppendMemoryReadWrite(Width, Address, &Data, &Mask);
}

class SmramMirrorTest : public test::NotebookTest {
 protected:
  // Only the table code runs, initialised as the image entry does it; faults
  // set up in Prepare apply.
  EFI_STATUS Start(const Board& B, const std::function<void(sim::Notebook&)>& Prepare = {}) {
    Create(B);
    if (Prepare) Prepare(N());
    test::AttachDriver(N());
    return InitBootScriptTable();
  }

  // Boot with two entries (34 and 57 bytes in use), then the DXE and the SMM
  // lock.
  void StartLocked() {
    ASSERT_EQ(Start(SmramBoard()), EFI_SUCCESS);
    ASSERT_EQ(Write<uint16_t>(EfiBootScriptWidthUint16, 0xE0010004, 0x0006), EFI_SUCCESS);
    ReadWrite<uint32_t>(EfiBootScriptWidthUint32, 0xE0010010, 0x8, 0xFFFFFFF7);
    N().InstallDxeSmmReadyToLock();
    N().InstallSmmProtocol(EFI_SMM_READY_TO_LOCK_PROTOCOL::Guid);
  }

  uint64_t Copy() { return sim::SmramBootScriptControlAddress(N()); }
  Bytes CopyBytes() { return MemoryAt(Copy(), sizeof(BOOT_SCRIPT_CONTROL)); }
  uint64_t Base() { return test::DxeControl(N()).ScriptBase; }
  Bytes Table() { return MemoryAt(Base(), kTableBytes); }
  sim::DecodedBootScript Script() { return sim::DecodeBootScriptOf(Copy()); }
  const sim::LockBox* Box(const EFI_GUID& Guid) { return N().GetSmmCommunication().Keeper().Find(Guid); }

  size_t MessageCount() { return N().GetSmmCommunication().Messages().size(); }
  std::vector<Bytes> MessagesSince(size_t From) {
    const std::vector<Bytes> All = test::SentMessages(N());
    return std::vector<Bytes>(All.begin() + std::min(From, All.size()), All.end());
  }

  // The two updates of an entry committed at Offset with Total bytes of
  // table, terminator included: the entry and the terminator, then the
  // header's TotalLength from the driver's own 4-byte value, whose content
  // the table lock box shows.
  std::vector<Bytes> ExpectCommit(const std::vector<Bytes>& Sent, uint64_t Offset, uint64_t Total) {
    EXPECT_EQ(Sent.size(), 2u);
    if (Sent.size() != 2) return {};
    const sim::LockBox* TableBox = Box(kScriptTableLockBoxGuid);
    EXPECT_TRUE(TableBox != nullptr && Bytes(TableBox->Data.begin() + 5, TableBox->Data.begin() + 9) == Le(Total, 4));
    return {LockBoxMessage(2, test::kScriptTableLockBoxGuidBytes, {Offset, Base() + Offset, Total - Offset}),
            LockBoxMessage(2, test::kScriptTableLockBoxGuidBytes, {5, FieldOf(Sent[1], 1), 4})};
  }

  void ExpectTableBoxMirrorsTheTable() {
    const sim::LockBox* TableBox = Box(kScriptTableLockBoxGuid);
    ASSERT_NE(TableBox, nullptr);
    EXPECT_EQ(TableBox->Data, Table());
  }
};

// In SMRAM the initialisation creates a zeroed 24-byte copy in SMRAM pool,
// publishes it in PCD token 63 and registers the two end-of-boot
// notifications and SMM ready-to-lock; the DXE control block stays current.
TEST_F(SmramMirrorTest, InitialisationCreatesThePublishedCopyAndRegistersTheSmmNotifications) {
  ASSERT_EQ(Start(SmramBoard()), EFI_SUCCESS);
  const uint64_t Copy = this->Copy();
  ASSERT_NE(Copy, 0u);
  EXPECT_THAT(
      Calls({"BS.LocateProtocol(EFI_SMM", "BS.LocateProtocol(Pcd", "SmmBase2.", "Smst.", "PcdTokenNumberProtocol."}),
      ElementsAre("BS.LocateProtocol(EFI_SMM_BASE2_PROTOCOL) -> EFI_SUCCESS", "SmmBase2.InSmm() -> EFI_SUCCESS TRUE",
                  "SmmBase2.GetSmstLocation() -> EFI_SUCCESS",
                  "BS.LocateProtocol(PcdTokenNumberProtocol) -> EFI_SUCCESS", "PcdTokenNumberProtocol.Get64(3Fh) -> 0h",
                  "Smst.SmmAllocatePool(EfiRuntimeServicesData, 18h) -> EFI_SUCCESS",
                  "PcdTokenNumberProtocol.Set64(3Fh, " + sim::Hex(Copy) + ") -> EFI_SUCCESS",
                  "Smst.SmmRegisterProtocolNotify(SmmExitBootServicesNotifyGuid) -> EFI_SUCCESS",
                  "Smst.SmmRegisterProtocolNotify(SmmLegacyBootNotifyGuid) -> EFI_SUCCESS",
                  "Smst.SmmRegisterProtocolNotify(EFI_SMM_READY_TO_LOCK_PROTOCOL) -> EFI_SUCCESS"));
  EXPECT_TRUE(N().GetSmmCore().IsSmramPool(reinterpret_cast<void*>(Copy)));
  EXPECT_THAT(CopyBytes(), ElementsAreArray(Fill(0, 24)));
  EXPECT_EQ(gS3.CurrentControl, reinterpret_cast<BOOT_SCRIPT_CONTROL*>(test::DxeControlAddress(N())));
}

// Boot, entries, DXE lock, SMM lock: the copy takes the DXE control block's
// 24 bytes with SmmCopy 1 and every operation switches to it; a second SMM
// ready-to-lock does nothing. An entry appended in SMRAM then goes into the
// held-back pages with the terminator behind it and reaches the table lock
// box in two updates, while the DXE control block stays as it was locked.
TEST_F(SmramMirrorTest, SmmLockSwitchesToTheCopyAndEachEntryIsMirroredIntoTheTableLockBox) {
  ASSERT_EQ(Start(SmramBoard()), EFI_SUCCESS);
  ASSERT_EQ(Write<uint16_t>(EfiBootScriptWidthUint16, 0xE0010004, 0x0006), EFI_SUCCESS);
  ReadWrite<uint32_t>(EfiBootScriptWidthUint32, 0xE0010010, 0x8, 0xFFFFFFF7);
  EXPECT_EQ(MessageCount(), 0u);  // before the lock an entry needs nothing more
  N().InstallDxeSmmReadyToLock();
  const uint64_t Base = this->Base(), Dxe = test::DxeControlAddress(N());
  EXPECT_EQ(MessageCount(), 4u);  // the table and ScriptBase, as outside SMRAM
  EXPECT_THAT(CopyBytes(), ElementsAreArray(Fill(0, 24)));

  N().GetTrace().Clear();
  N().InstallSmmProtocol(EFI_SMM_READY_TO_LOCK_PROTOCOL::Guid);
  EXPECT_THAT(Calls({"Platform.", "SmmNotify(", "BS.", "SmmCommunication."}),
              ElementsAre("Platform.InstallSmmProtocol(EFI_SMM_READY_TO_LOCK_PROTOCOL)",
                          "SmmNotify(EFI_SMM_READY_TO_LOCK_PROTOCOL) -> EFI_SUCCESS",
                          "BS.LocateProtocol(EFI_DXE_SMM_READY_TO_LOCK_PROTOCOL) -> EFI_SUCCESS"));
  EXPECT_THAT(CopyBytes(), ElementsAreArray(ControlBytes(Base, 57, 4, 1, 0, 0, 1, 0)));
  EXPECT_EQ(gS3.CurrentControl, reinterpret_cast<BOOT_SCRIPT_CONTROL*>(Copy()));
  N().GetTrace().Clear();
  N().InstallSmmProtocol(EFI_SMM_READY_TO_LOCK_PROTOCOL::Guid);
  EXPECT_THAT(ServiceCalls(), IsEmpty());

  ASSERT_EQ(Write<uint32_t>(EfiBootScriptWidthUint32, 0xFED40000, 0x11223344), EFI_SUCCESS);
  EXPECT_THAT(MemoryAt(Base + 57, 27),
              ElementsAreArray(Cat(
                  {MemWriteBytes(EfiBootScriptWidthUint32, 0xFED40000, 0x11223344, 4), kTerminator, Fill(kFresh, 1)})));
  EXPECT_THAT(MemoryAt(Base + 5, 4), ElementsAreArray(Le(83, 4)));
  const std::vector<Bytes> Sent = MessagesSince(4);
  EXPECT_THAT(Sent, ElementsAreArray(ExpectCommit(Sent, 57, 83)));
  ExpectTableBoxMirrorsTheTable();
  EXPECT_THAT(CopyBytes(), ElementsAreArray(ControlBytes(Base, 80, 4, 1, 0, 0, 1, 0)));
  EXPECT_THAT(MemoryAt(Dxe, 24), ElementsAreArray(ControlBytes(Base, 57, 4, 0, 0, 0, 1, 0)));
}

// The end of boot, signalled by ExitBootServices and then by a legacy boot:
// the first puts the table lock box back over whatever was written to the
// table from outside SMRAM, saves the end-of-boot script and the control
// block (marked as the saved copy); the second finds the save done.
TEST_F(SmramMirrorTest, EndOfBootSavesTheScriptAndTheControlBlockOnceForTwoNotifications) {
  StartLocked();
  ASSERT_EQ(Write<uint32_t>(EfiBootScriptWidthUint32, 0xFED40000, 0x11223344), EFI_SUCCESS);
  const uint64_t Base = this->Base(), Copy = this->Copy();
  const Bytes AsMirrored = Table();
  test::PutMemory(Base + 24, Fill(0xEE, 4));  // code outside SMRAM overwrites an address

  const size_t Before = MessageCount();
  N().InstallSmmProtocol(kSmmExitBootServicesNotifyGuid);
  EXPECT_THAT(MessagesSince(Before), ElementsAre(LockBoxMessage(3, test::kScriptTableLockBoxGuidBytes, {0, 0}),
                                                 LockBoxMessage(1, test::kEndOfBootScriptLockBoxGuidBytes, {Base, 83}),
                                                 LockBoxMessage(1, test::kControlLockBoxGuidBytes, {Copy, 24}),
                                                 LockBoxMessage(4, test::kControlLockBoxGuidBytes, {1})));
  EXPECT_EQ(Table(), AsMirrored);
  const sim::LockBox* EndOfBoot = Box(kEndOfBootScriptLockBoxGuid);
  ASSERT_NE(EndOfBoot, nullptr);
  EXPECT_EQ(EndOfBoot->Data, Bytes(AsMirrored.begin(), AsMirrored.begin() + 83));
  EXPECT_EQ(EndOfBoot->Attributes, 0u);
  const sim::LockBox* Control = Box(kControlLockBoxGuid);
  ASSERT_NE(Control, nullptr);
  EXPECT_THAT(Control->Data, ElementsAreArray(ControlBytes(Base, 80, 4, 1, 1, 83, 1, 1)));
  EXPECT_EQ(Control->Attributes, 1u);
  EXPECT_EQ(Control->SavedFrom, Copy);
  EXPECT_THAT(CopyBytes(), ElementsAreArray(ControlBytes(Base, 80, 4, 1, 1, 83, 1, 0)));

  N().GetTrace().Clear();
  N().InstallSmmProtocol(kSmmLegacyBootNotifyGuid);
  EXPECT_THAT(Calls({"SmmNotify(", "BS.", "SmmCommunication."}),
              ElementsAre("SmmNotify(SmmLegacyBootNotifyGuid) -> EFI_SUCCESS"));
  EXPECT_THAT(CopyBytes(), ElementsAreArray(ControlBytes(Base, 80, 4, 1, 1, 83, 1, 0)));
}

// An entry appended after the end of boot is mirrored like any other. On S3
// resume the keeper puts back the table (with that entry), ScriptBase and
// the control block as saved at the end of boot. The first entry after the
// resume brings the end-of-boot script back first, into the table and its
// lock box: the later entry is gone, and the new one follows the
// end-of-boot entries.
TEST_F(SmramMirrorTest, FirstEntryAfterS3ResumeGoesBackToTheEndOfBootScript) {
  StartLocked();
  ASSERT_EQ(Write<uint32_t>(EfiBootScriptWidthUint32, 0xFED40000, 0x11223344), EFI_SUCCESS);
  N().InstallSmmProtocol(kSmmExitBootServicesNotifyGuid);
  const uint64_t Base = this->Base(), Copy = this->Copy(), Dxe = test::DxeControlAddress(N());
  const Bytes EndOfBootScript = MemoryAt(Base, 83);

  size_t Before = MessageCount();
  ASSERT_EQ(Write<uint8_t>(EfiBootScriptWidthUint8, 0xFED50000, 0x77), EFI_SUCCESS);
  std::vector<Bytes> Sent = MessagesSince(Before);
  EXPECT_THAT(Sent, ElementsAreArray(ExpectCommit(Sent, 80, 103)));
  ExpectTableBoxMirrorsTheTable();
  const Bytes BeforeSleep = Table();

  test::PutMemory(Base, Fill(0x00, kTableBytes));
  test::PutMemory(Copy, Fill(0x00, 24));
  test::PutMemory(Dxe, Fill(0x00, 8));
  N().ResumeFromS3();
  EXPECT_EQ(Table(), BeforeSleep);
  EXPECT_THAT(CopyBytes(), ElementsAreArray(ControlBytes(Base, 80, 4, 1, 1, 83, 1, 1)));
  EXPECT_EQ(test::DxeControl(N()).ScriptBase, Base);

  test::PutMemory(Base + 24, Fill(0xEE, 4));  // and code outside SMRAM overwrites an address
  Before = MessageCount();
  ReadWrite<uint32_t>(EfiBootScriptWidthUint32, 0xFED60000, 0x4, 0xFFFFFFFB);
  Sent = MessagesSince(Before);
  ASSERT_EQ(Sent.size(), 4u);
  EXPECT_THAT(std::vector<Bytes>(Sent.begin(), Sent.begin() + 2),
              ElementsAre(LockBoxMessage(3, test::kEndOfBootScriptLockBoxGuidBytes, {Base, 83}),
                          LockBoxMessage(2, test::kScriptTableLockBoxGuidBytes, {0, Base, 83})));
  const std::vector<Bytes> Commit(Sent.begin() + 2, Sent.end());
  EXPECT_THAT(Commit, ElementsAreArray(ExpectCommit(Commit, 80, 106)));

  EXPECT_THAT(MemoryAt(Base, 80),
              ElementsAreArray(Cat({Bytes(EndOfBootScript.begin(), EndOfBootScript.begin() + 5), Le(106, 4),
                                    Bytes(EndOfBootScript.begin() + 9, EndOfBootScript.end() - 3)})));
  EXPECT_THAT(
      MemoryAt(Base + 80, 26),
      ElementsAreArray(Cat({ReadWriteBytes(EfiBootScriptWidthUint32, 0xFED60000, 0x4, 0xFFFFFFFB, 4), kTerminator})));
  const sim::DecodedBootScript Decoded = Script();
  EXPECT_EQ(Decoded.Error, "");
  EXPECT_TRUE(Decoded.Terminated);
  EXPECT_THAT(Decoded.Entries, ElementsAre(sim::MemWrite(EfiBootScriptWidthUint16, 0xE0010004, 0x0006),
                                           sim::MemReadWrite(EfiBootScriptWidthUint32, 0xE0010010, 0x8, 0xFFFFFFF7),
                                           sim::MemWrite(EfiBootScriptWidthUint32, 0xFED40000, 0x11223344),
                                           sim::MemReadWrite(EfiBootScriptWidthUint32, 0xFED60000, 0x4, 0xFFFFFFFB)));
  EXPECT_THAT(CopyBytes(), ElementsAreArray(ControlBytes(Base, 103, 4, 1, 1, 83, 1, 0)));
  ExpectTableBoxMirrorsTheTable();
}

// The length the keeper reports back from the restore of the end-of-boot
// script is its own answer, outside input: however short or long it is,
// the table lock box receives EndOfBootLength bytes from offset 0, and the
// table, the control block and the lock box end as with a keeper that
// reports the saved 83 bytes.
struct ReportedLengthCase {
  const char* Name;
  uint64_t Reported;
};

class ReportedEndOfBootLengthTest : public SmramMirrorTest,
                                    public ::testing::WithParamInterface<ReportedLengthCase> {};

TEST_P(ReportedEndOfBootLengthTest, IsNotTrusted) {
  const uint64_t Reported = GetParam().Reported;
  // Locked with 57 bytes in use, 80 at the end of boot, 100 before the sleep.
  StartLocked();
  ASSERT_EQ(Write<uint32_t>(EfiBootScriptWidthUint32, 0xFED40000, 0x11223344), EFI_SUCCESS);
  N().InstallSmmProtocol(kSmmExitBootServicesNotifyGuid);
  const uint64_t Base = this->Base();
  const Bytes EndOfBootScript = MemoryAt(Base, 83);
  ASSERT_EQ(Write<uint8_t>(EfiBootScriptWidthUint8, 0xFED50000, 0x77), EFI_SUCCESS);
  N().ResumeFromS3();
  const Bytes BeforeSleep = Table();

  N().GetSmmCommunication().Keeper().ReportLengthAtNextRestore(kEndOfBootScriptLockBoxGuid, Reported);
  N().GetTrace().Clear();
  const size_t Before = MessageCount();
  ReadWrite<uint32_t>(EfiBootScriptWidthUint32, 0xFED60000, 0x4, 0xFFFFFFFB);
  EXPECT_THAT(Calls({"LockBoxKeeper.Restore"}),
              ElementsAre("LockBoxKeeper.Restore(EndOfBootScriptLockBoxGuid, " + sim::Hex(Base) +
                          ", 53h) -> EFI_SUCCESS, reports length " + sim::Hex(Reported)));
  const std::vector<Bytes> Sent = MessagesSince(Before);
  ASSERT_EQ(Sent.size(), 4u);
  EXPECT_EQ(Sent[1], LockBoxMessage(2, test::kScriptTableLockBoxGuidBytes, {0, Base, 83}));
  const std::vector<Bytes> Commit(Sent.begin() + 2, Sent.end());
  EXPECT_THAT(Commit, ElementsAreArray(ExpectCommit(Commit, 80, 106)));

  // The end-of-boot entries, the new entry behind them and the terminator;
  // past it the table keeps what stood there before the sleep.
  Bytes Expected = BeforeSleep;
  const Bytes Front = Cat({Bytes(EndOfBootScript.begin(), EndOfBootScript.begin() + 5), Le(106, 4),
                           Bytes(EndOfBootScript.begin() + 9, EndOfBootScript.end() - 3),
                           ReadWriteBytes(EfiBootScriptWidthUint32, 0xFED60000, 0x4, 0xFFFFFFFB, 4), kTerminator});
  std::copy(Front.begin(), Front.end(), Expected.begin());
  EXPECT_EQ(Table(), Expected);
  EXPECT_THAT(CopyBytes(), ElementsAreArray(ControlBytes(Base, 103, 4, 1, 1, 83, 1, 0)));
  ExpectTableBoxMirrorsTheTable();
}

INSTANTIATE_TEST_SUITE_P(Lengths, ReportedEndOfBootLengthTest,
                         ::testing::Values(ReportedLengthCase{"Zero", 0}, ReportedLengthCase{"HeaderOnly", 13},
                                           ReportedLengthCase{"ShorterByOneEntry", 60},
                                           ReportedLengthCase{"LongerByOneEntry", 103},
                                           ReportedLengthCase{"PastTheTable", 4 * 4096 + 1},
                                           ReportedLengthCase{"AllOnes", ~uint64_t{0}}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// In SMRAM the 4-page table takes entries, each mirrored, until ScriptLength
// is 16381 and the terminator ends the last page; the next entry is refused
// without a message and the table never grows.
TEST_F(SmramMirrorTest, SmmEntriesFillTheWholeAllocationAndTheTableNeverGrows) {
  StartLocked();
  N().GetTrace().Clear();
  const size_t Before = MessageCount();
  // 57 + 8 × 23 + 807 × 20 = 16381.
  for (int i = 0; i < 8; ++i) ASSERT_EQ(Write<uint32_t>(EfiBootScriptWidthUint32, 0xFED00000 + 4 * i, i), EFI_SUCCESS);
  for (int i = 0; i < 807; ++i) ASSERT_EQ(Write<uint8_t>(EfiBootScriptWidthUint8, 0xFED10000 + i, i), EFI_SUCCESS);
  EXPECT_EQ(sim::ReadBootScriptControl(Copy()).ScriptLength, 16381u);
  EXPECT_EQ(MessageCount() - Before, 2u * 815u);
  EXPECT_THAT(MemoryAt(Base() + 16381, 3), ElementsAreArray(kTerminator));
  EXPECT_THAT(MemoryAt(Base() + 5, 4), ElementsAreArray(Le(16384, 4)));
  const sim::DecodedBootScript Full = Script();
  EXPECT_EQ(Full.Error, "");
  EXPECT_TRUE(Full.Terminated);
  EXPECT_EQ(Full.Entries.size(), 2u + 815u);
  ExpectTableBoxMirrorsTheTable();

  const Bytes TableWhenFull = Table();
  const size_t MessagesWhenFull = MessageCount();
  EXPECT_EQ(Write<uint8_t>(EfiBootScriptWidthUint8, 0xFED20000, 0x5A), EFI_OUT_OF_RESOURCES);
  ReadWrite<uint8_t>(EfiBootScriptWidthUint8, 0xFED20000, 1, 0xFE);
  EXPECT_EQ(MessageCount(), MessagesWhenFull);
  EXPECT_EQ(Table(), TableWhenFull);
  EXPECT_EQ(sim::ReadBootScriptControl(Copy()).ScriptLength, 16381u);
  EXPECT_THAT(Calls({"BS.AllocatePages", "BS.FreePages"}), IsEmpty());
}

// Locked before any entry: the copy has no table and no pages, so every
// entry in SMRAM is refused without a message; the end of boot saves the
// control block all the same (the table's restore finds no lock box, the
// 3-byte script at address 0 is refused before it is sent), and after the
// resume that end-of-boot length, too short for a table, gets no entry.
TEST_F(SmramMirrorTest, LockBeforeAnyEntryRefusesEverySmmEntryBeforeAndAfterTheResume) {
  ASSERT_EQ(Start(SmramBoard()), EFI_SUCCESS);
  N().InstallDxeSmmReadyToLock();
  N().InstallSmmProtocol(EFI_SMM_READY_TO_LOCK_PROTOCOL::Guid);
  const uint64_t Copy = this->Copy();
  EXPECT_THAT(CopyBytes(), ElementsAreArray(ControlBytes(0, 0, 0, 1, 0, 0, 1, 0)));

  size_t Before = MessageCount();
  EXPECT_EQ(Write<uint16_t>(EfiBootScriptWidthUint16, 0xE0010004, 6), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(MessageCount(), Before);

  N().InstallSmmProtocol(kSmmExitBootServicesNotifyGuid);
  EXPECT_THAT(MessagesSince(Before), ElementsAre(LockBoxMessage(3, test::kScriptTableLockBoxGuidBytes, {0, 0}),
                                                 LockBoxMessage(1, test::kControlLockBoxGuidBytes, {Copy, 24}),
                                                 LockBoxMessage(4, test::kControlLockBoxGuidBytes, {1})));
  EXPECT_THAT(Calls({"LockBoxKeeper.Restore"}), ElementsAre(::testing::EndsWith("EFI_NOT_FOUND")));

  N().ResumeFromS3();
  EXPECT_THAT(CopyBytes(), ElementsAreArray(ControlBytes(0, 0, 0, 1, 1, 3, 1, 1)));
  Before = MessageCount();
  EXPECT_EQ(Write<uint16_t>(EfiBootScriptWidthUint16, 0xE0010004, 6), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(MessageCount(), Before);
  EXPECT_THAT(Calls({"BS.AllocatePages"}), ElementsAre(::testing::HasSubstr(", 1h, ")));  // the control block only
}

// A control block put back on resume, or changed by other code, whose
// fields do not fit the table: an end-of-boot length past the allocation
// (the keeper would write beyond it) or too short for the header and the
// terminator (the length would wrap), or a length near 4 GiB (a 32-bit sum
// would wrap into room). The entry is refused: no message, nothing written.
struct ForeignCopyCase {
  const char* Name;
  uint8_t Marker;
  uint32_t EndOfBootLength;
  uint32_t ScriptLength;
};

class ForeignCopyTest : public SmramMirrorTest, public ::testing::WithParamInterface<ForeignCopyCase> {};

TEST_P(ForeignCopyTest, GetsNoEntry) {
  const ForeignCopyCase& C = GetParam();
  StartLocked();
  test::PutMemory(Copy() + offsetof(BOOT_SCRIPT_CONTROL, ScriptLength), Le(C.ScriptLength, 4));
  test::PutMemory(Copy() + offsetof(BOOT_SCRIPT_CONTROL, EndOfBootLength), Le(C.EndOfBootLength, 4));
  test::PutMemory(Copy() + offsetof(BOOT_SCRIPT_CONTROL, SavedCopyMarker), {C.Marker});
  const Bytes TableBefore = Table(), CopyBefore = CopyBytes();
  const size_t Before = MessageCount();

  EXPECT_EQ(Write<uint16_t>(EfiBootScriptWidthUint16, 0xE0010004, 6), EFI_OUT_OF_RESOURCES);
  ReadWrite<uint32_t>(EfiBootScriptWidthUint32, 0xE0010010, 8, 0xFFFFFFF7);
  EXPECT_EQ(MessageCount(), Before);
  EXPECT_EQ(Table(), TableBefore);
  EXPECT_EQ(CopyBytes(), CopyBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, ForeignCopyTest,
                         ::testing::Values(ForeignCopyCase{"EndOfBootPastTheTable", 1, 4 * 4096 + 1, 57},
                                           ForeignCopyCase{"EndOfBootShorterThanHeaderAndTerminator", 1, 15, 57},
                                           ForeignCopyCase{"LengthNear4GiB", 0, 0, 0xFFFFFFF0u}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The same kind of control block at the end of boot: more bytes in use than
// the table has. Saving the end-of-boot script would have the keeper read
// past the table, so it is not saved; the control block is, as always.
TEST_F(SmramMirrorTest, EndOfBootLengthPastTheTableSavesNoScript) {
  StartLocked();
  const uint64_t Copy = this->Copy();
  test::PutMemory(Copy + offsetof(BOOT_SCRIPT_CONTROL, ScriptLength), Le(4 * 4096, 4));
  const size_t Before = MessageCount();
  N().InstallSmmProtocol(kSmmExitBootServicesNotifyGuid);
  EXPECT_THAT(MessagesSince(Before), ElementsAre(LockBoxMessage(3, test::kScriptTableLockBoxGuidBytes, {0, 0}),
                                                 LockBoxMessage(1, test::kControlLockBoxGuidBytes, {Copy, 24}),
                                                 LockBoxMessage(4, test::kControlLockBoxGuidBytes, {1})));
  EXPECT_EQ(Box(kEndOfBootScriptLockBoxGuid), nullptr);
}

// Outside SMRAM (no SMM Base2, InSmm FALSE or failing, no SMM system table):
// the initialisation succeeds after its first step, nothing is created or
// registered, and through the whole lifecycle no message is sent beyond the
// four of the DXE lock; after the lock entries are refused.
struct OutsideSmramCase {
  const char* Name;
  bool Base2Present;
  bool InSmram;
  const char* Fault;
  std::vector<std::string> SmmCalls;
};

class OutsideSmramTest : public SmramMirrorTest, public ::testing::WithParamInterface<OutsideSmramCase> {};

TEST_P(OutsideSmramTest, NothingIsRegisteredAndNoEntryIsEverMirrored) {
  const OutsideSmramCase& C = GetParam();
  Board B = SmramBoard();
  B.SmmBase2Present = C.Base2Present;
  B.InSmram = C.InSmram;
  ASSERT_EQ(Start(B,
                  [&](sim::Notebook& N) {
                    if (C.Fault != nullptr) N.GetFaults().FailAt(C.Fault, 1, EFI_DEVICE_ERROR.Value);
                  }),
            EFI_SUCCESS);
  EXPECT_THAT(Calls({"SmmBase2.", "Smst.", "PcdTokenNumberProtocol."}), ElementsAreArray(C.SmmCalls));
  EXPECT_TRUE(N().GetSmmCore().Notifications().empty());
  EXPECT_EQ(gS3.SmmControl, nullptr);

  ASSERT_EQ(Write<uint16_t>(EfiBootScriptWidthUint16, 0xE0010004, 6), EFI_SUCCESS);
  N().InstallDxeSmmReadyToLock();
  N().InstallSmmProtocol(EFI_SMM_READY_TO_LOCK_PROTOCOL::Guid);
  EXPECT_EQ(Write<uint16_t>(EfiBootScriptWidthUint16, 0xE0010008, 7), EFI_OUT_OF_RESOURCES);
  N().InstallSmmProtocol(kSmmExitBootServicesNotifyGuid);
  N().ResumeFromS3();
  EXPECT_EQ(Write<uint16_t>(EfiBootScriptWidthUint16, 0xE0010008, 7), EFI_OUT_OF_RESOURCES);

  EXPECT_THAT(Calls({"SmmNotify("}), IsEmpty());
  EXPECT_EQ(MessageCount(), 4u);
  EXPECT_FALSE(N().PcdTokenWritten(63));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutsideSmramTest,
    ::testing::Values(
        OutsideSmramCase{"NoSmmBase2", false, true, nullptr, {}},
        OutsideSmramCase{"InSmmFalse", true, false, nullptr, {"SmmBase2.InSmm() -> EFI_SUCCESS FALSE"}},
        OutsideSmramCase{"InSmmFails", true, true, "SmmBase2.InSmm", {"SmmBase2.InSmm() -> EFI_DEVICE_ERROR"}},
        OutsideSmramCase{"NoSmmSystemTable",
                         true,
                         true,
                         "SmmBase2.GetSmstLocation",
                         {"SmmBase2.InSmm() -> EFI_SUCCESS TRUE", "SmmBase2.GetSmstLocation() -> EFI_DEVICE_ERROR"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// In SMRAM but without the copy (no SMRAM pool for it, or no PCD database
// by token number to share it through): the initialisation says so and
// registers no SMM notification; the table works as outside SMRAM.
struct NoCopyCase {
  const char* Name;
  bool PcdTokenNumberPresent;
  bool FailPool;
  EFI_STATUS Status;
};

class NoCopyTest : public SmramMirrorTest, public ::testing::WithParamInterface<NoCopyCase> {};

TEST_P(NoCopyTest, TableWorksAsOutsideSmram) {
  const NoCopyCase& C = GetParam();
  Board B = SmramBoard();
  B.PcdTokenNumberPresent = C.PcdTokenNumberPresent;
  EXPECT_EQ(Start(B,
                  [&](sim::Notebook& N) {
                    if (C.FailPool) N.GetFaults().FailAt("Smst.SmmAllocatePool", 1, EFI_OUT_OF_RESOURCES.Value);
                  }),
            C.Status);
  EXPECT_THAT(Calls({"Smst.SmmRegisterProtocolNotify", "PcdTokenNumberProtocol.Set64"}), IsEmpty());
  EXPECT_EQ(gS3.SmmControl, nullptr);

  ASSERT_EQ(Write<uint16_t>(EfiBootScriptWidthUint16, 0xE0010004, 6), EFI_SUCCESS);
  N().InstallDxeSmmReadyToLock();
  N().InstallSmmProtocol(EFI_SMM_READY_TO_LOCK_PROTOCOL::Guid);
  EXPECT_EQ(Write<uint16_t>(EfiBootScriptWidthUint16, 0xE0010008, 7), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(MessageCount(), 4u);
  EXPECT_EQ(test::DxeControl(N()).Locked, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoCopyTest,
                         ::testing::Values(NoCopyCase{"NoSmramPool", true, true, EFI_OUT_OF_RESOURCES},
                                           NoCopyCase{"NoPcdTokenNumberProtocol", false, false, EFI_NOT_FOUND}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Another module in SMRAM created the copy and filled it already: it is used
// as found. Nothing is allocated or published, only SMM ready-to-lock is
// registered (the creator saves at the end of boot), and the lock switches
// to the copy without overwriting it.
TEST_F(SmramMirrorTest, CopyThatAnotherModuleFilledIsUsedAsFound) {
  Create(SmramBoard());
  VOID* Theirs = nullptr;
  ASSERT_EQ(N().GetSmmCore().AllocatePool(EfiRuntimeServicesData, 24, &Theirs), EFI_SUCCESS);
  N().UpdatePcdToken(63, test::AddressOf(Theirs));
  test::AttachDriver(N());
  N().GetTrace().Clear();
  ASSERT_EQ(InitBootScriptTable(), EFI_SUCCESS);
  EXPECT_THAT(Calls({"Smst.", "PcdTokenNumberProtocol."}),
              ElementsAre("PcdTokenNumberProtocol.Get64(3Fh) -> " + sim::Hex(test::AddressOf(Theirs)),
                          "Smst.SmmRegisterProtocolNotify(EFI_SMM_READY_TO_LOCK_PROTOCOL) -> EFI_SUCCESS"));

  ASSERT_EQ(Write<uint16_t>(EfiBootScriptWidthUint16, 0xE0010004, 6), EFI_SUCCESS);
  N().InstallDxeSmmReadyToLock();
  // That module switched first and has appended a 20-byte entry since.
  const Bytes TheirFields = ControlBytes(Base(), 54, 4, 1, 0, 0, 1, 0);
  test::PutMemory(test::AddressOf(Theirs), TheirFields);
  N().InstallSmmProtocol(EFI_SMM_READY_TO_LOCK_PROTOCOL::Guid);
  EXPECT_EQ(gS3.CurrentControl, static_cast<BOOT_SCRIPT_CONTROL*>(Theirs));
  EXPECT_THAT(CopyBytes(), ElementsAreArray(TheirFields));

  N().GetTrace().Clear();
  N().InstallSmmProtocol(kSmmExitBootServicesNotifyGuid);
  EXPECT_THAT(Calls({"SmmNotify("}), IsEmpty());
}

// When no DXE notification of this driver locked the table (its event could
// not be created), SMM ready-to-lock locks it: closed, saved in both lock
// boxes, and then copied.
TEST_F(SmramMirrorTest, SmmLockLocksTheTableWhenTheDxeNotificationDidNot) {
  ASSERT_EQ(Start(SmramBoard(),
                  [](sim::Notebook& N) { N.GetFaults().FailAt("BS.CreateEvent", 1, EFI_OUT_OF_RESOURCES.Value); }),
            EFI_SUCCESS);
  ASSERT_EQ(Write<uint16_t>(EfiBootScriptWidthUint16, 0xE0010004, 6), EFI_SUCCESS);
  N().InstallDxeSmmReadyToLock();
  EXPECT_EQ(MessageCount(), 0u);

  N().InstallSmmProtocol(EFI_SMM_READY_TO_LOCK_PROTOCOL::Guid);
  const uint64_t Base = this->Base();
  EXPECT_THAT(test::SentMessages(N()),
              ElementsAre(LockBoxMessage(1, test::kScriptTableLockBoxGuidBytes, {Base, kTableBytes}),
                          LockBoxMessage(4, test::kScriptTableLockBoxGuidBytes, {1}),
                          LockBoxMessage(1, test::kScriptBaseLockBoxGuidBytes, {test::DxeControlAddress(N()), 8}),
                          LockBoxMessage(4, test::kScriptBaseLockBoxGuidBytes, {1})));
  EXPECT_THAT(MemoryAt(Base + 34, 3), ElementsAreArray(kTerminator));
  EXPECT_THAT(CopyBytes(), ElementsAreArray(ControlBytes(Base, 34, 4, 1, 0, 0, 1, 0)));
}

// Whatever becomes of the lock-box messages, an entry in SMRAM is written
// into the table and the end-of-boot state is recorded all the same.
TEST_F(SmramMirrorTest, LockBoxFailuresLeaveTheTableWrittenAllTheSame) {
  StartLocked();
  N().GetFaults().FailFrom("SmmCommunication.Communicate", 1, EFI_DEVICE_ERROR.Value);
  ASSERT_EQ(Write<uint32_t>(EfiBootScriptWidthUint32, 0xFED40000, 0x11223344), EFI_SUCCESS);
  N().InstallSmmProtocol(kSmmExitBootServicesNotifyGuid);
  const sim::DecodedBootScript Decoded = Script();
  EXPECT_EQ(Decoded.Error, "");
  EXPECT_TRUE(Decoded.Terminated);
  EXPECT_EQ(Decoded.Entries.size(), 3u);
  EXPECT_THAT(CopyBytes(), ElementsAreArray(ControlBytes(Base(), 80, 4, 1, 1, 83, 1, 0)));
}

}  // namespace
