// An image entry that fails leaves the platform as if the image had never
// created the boot script table: the PCD entries back at 0, its pages and
// its SMRAM copy released, its SMM notifications unhooked. The next module
// that carries the table code then creates the table afresh, and that one
// is locked, saved and replayed. What the image found, or what can no
// longer be withdrawn safely, stays as it was. A table whose lock
// notification could not be registered is given back in the same way.
#include "s3/boot_script_table.h"
#include "s3/s3_state.h"
#include "tests/notebook_fixture.h"
#include "tests/s3/s3_test_support.h"
#include "uefi/smm_end_of_boot.h"
#include "uefi/smm_ready_to_lock.h"

namespace {

using sim::Board;
using sim::DefaultBoard;
using test::LockBoxMessage;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr uint64_t kPage = 4096;
// Where the control block and the table land on the default board, the
// control block of another module included: the first reserved pages below
// 4 GiB, top down.
constexpr uint64_t kFirstReservedPage = 0x33FFF000;
constexpr uint64_t kFailedTable = 0x33FFB000;

void OldFirmware(Board& B) { B.SystemTableRevision = (1u << 16) | 10; }
void NoNvsArea(Board& B) { B.NvsAreaPresent = false; }
void FoundControlBlock(Board& B) {
  OldFirmware(B);
  B.BootScriptControlByAnotherModule = true;
}
void LockedAtStart(Board& B) {
  OldFirmware(B);
  B.DxeSmmReadyToLock = Board::ReadyToLock::AtStart;
}
void Unchanged(Board&) {}

// One call failed at its Nth use, or none.
struct Fault {
  const char* Call = nullptr;
  unsigned Nth = 0;
  EFI_STATUS Status = EFI_SUCCESS;
};

class FailedEntryTest : public test::NotebookTest {
 protected:
  // Boots the changed board under the fault; the entry must fail with Status.
  void BootFailing(Board B, void (*Change)(Board&), const Fault& F, EFI_STATUS Status) {
    Change(B);
    Create(B);
    if (F.Call != nullptr) N().GetFaults().FailAt(F.Call, F.Nth, F.Status.Value);
    const sim::BootOutcome Outcome = N().LoadDriver();
    ASSERT_TRUE(Outcome.EntryReturned);
    ASSERT_EQ(Outcome.EntryStatus, Status);
  }

  // A later module with the same table code: fresh module-wide values.
  void StartSecondModule() {
    N().GetTrace().Clear();
    test::AttachDriver(N());
    ASSERT_EQ(InitBootScriptTable(), EFI_SUCCESS);
  }

  size_t ReservedPageBlocks() {
    size_t Count = 0;
    for (const auto& [Base, Block] : N().GetMemory().PageBlocks()) Count += Block.Type == EfiReservedMemoryType;
    return Count;
  }

  // The second module appends an entry; the platform locks, and that
  // module's table is closed and saved in both lock boxes.
  void ExpectSecondModuleLocksAndSaves() {
    StartSecondModule();
    const uint64_t Control = test::DxeControlAddress(N());
    ASSERT_NE(Control, 0u);
    EXPECT_EQ(gS3.CurrentControl, reinterpret_cast<BOOT_SCRIPT_CONTROL*>(Control));
    const uint32_t Value = 0x12345678;
    ASSERT_EQ(AppendMemoryWrite(EfiBootScriptWidthUint32, 0xE0010010, &Value), EFI_SUCCESS);
    const uint64_t Base = test::DxeControl(N()).ScriptBase;
    N().InstallDxeSmmReadyToLock();

    EXPECT_EQ(test::DxeControl(N()).Locked, 1);
    const sim::DecodedBootScript Script = sim::DecodeDxeBootScript(N());
    EXPECT_EQ(Script.Error, "");
    EXPECT_TRUE(Script.Terminated);
    EXPECT_THAT(Script.Entries, ElementsAre(sim::MemWrite(EfiBootScriptWidthUint32, 0xE0010010, 0x12345678)));
    EXPECT_THAT(test::SentMessages(N()),
                ElementsAre(LockBoxMessage(1, test::kScriptTableLockBoxGuidBytes, {Base, 4 * kPage}),
                            LockBoxMessage(4, test::kScriptTableLockBoxGuidBytes, {1}),
                            LockBoxMessage(1, test::kScriptBaseLockBoxGuidBytes, {Control, 8}),
                            LockBoxMessage(4, test::kScriptBaseLockBoxGuidBytes, {1})));
  }

  std::vector<std::string> WithdrawalCalls() {
    return Calls({"PcdProtocol.Set64", "PcdTokenNumberProtocol.Set64(3Fh", "BS.FreePages", "Smst.Smm"});
  }
};

const std::string kPublished = "PcdProtocol.Set64(BootScriptPcdTokenSpaceGuid, 30000h, 33FFF000h) -> EFI_SUCCESS";
const std::string kWithdrawn = "PcdProtocol.Set64(BootScriptPcdTokenSpaceGuid, 30000h, 0h) -> EFI_SUCCESS";

struct FailedEntryCase {
  const char* Name;
  void (*Change)(Board&);
  Fault F;
  EFI_STATUS Status;
  bool PanelWorkRan;  // the panel's entries were appended before the failure
};

class FailedEntryCauseTest : public FailedEntryTest, public ::testing::WithParamInterface<FailedEntryCase> {};

TEST_P(FailedEntryCauseTest, NextModuleCreatesTheTableAndItIsLockedAndSaved) {
  const FailedEntryCase& C = GetParam();
  BootFailing(DefaultBoard(), C.Change, C.F, C.Status);

  std::vector<std::string> Expected = {kPublished, kWithdrawn};
  if (C.PanelWorkRan) Expected.push_back("BS.FreePages(" + sim::Hex(kFailedTable) + ", 4h) -> EFI_SUCCESS");
  Expected.push_back("BS.FreePages(" + sim::Hex(kFirstReservedPage) + ", 1h) -> EFI_SUCCESS");
  EXPECT_THAT(WithdrawalCalls(), ::testing::ElementsAreArray(Expected));
  EXPECT_EQ(test::DxeControlAddress(N()), 0u);
  EXPECT_EQ(ReservedPageBlocks(), 0u);
  ExpectSecondModuleLocksAndSaves();
}

INSTANTIATE_TEST_SUITE_P(
    Causes, FailedEntryCauseTest,
    ::testing::Values(FailedEntryCase{"OldFirmware", OldFirmware, {}, EFI_UNSUPPORTED, true},
                      FailedEntryCase{"CreateEventExFails", Unchanged, {"BS.CreateEventEx", 1, EFI_OUT_OF_RESOURCES},
                                      EFI_OUT_OF_RESOURCES, true},
                      FailedEntryCase{"NoNvsArea", NoNvsArea, {}, EFI_NOT_FOUND, false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A control block published without its lock notification (the event could
// not be created or registered) would never be locked outside SMRAM: later
// modules take it as found. The initialisation gives it back at once, and
// the entry goes on without a table of its own.
class UnregisteredLockTest : public FailedEntryTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnregisteredLockTest, TableIsGivenBackAndTheNextModuleLocksItsOwn) {
  Create(DefaultBoard());
  N().GetFaults().FailAt(GetParam(), 1, EFI_OUT_OF_RESOURCES.Value);
  test::AttachDriver(N());
  EXPECT_EQ(InitBootScriptTable(), EFI_OUT_OF_RESOURCES);
  EXPECT_THAT(WithdrawalCalls(),
              ElementsAre(kPublished, kWithdrawn, "BS.FreePages(" + sim::Hex(kFirstReservedPage) + ", 1h) -> EFI_SUCCESS"));
  EXPECT_EQ(gS3.CurrentControl, nullptr);
  EXPECT_THAT(Calls({"BS.SignalEvent"}), IsEmpty());
  EXPECT_THAT(N().GetEvents().All(), IsEmpty());
  EXPECT_EQ(ReservedPageBlocks(), 0u);
  const uint16_t Value = 6;
  EXPECT_EQ(AppendMemoryWrite(EfiBootScriptWidthUint16, 0xE0010004, &Value), EFI_OUT_OF_RESOURCES);
  ExpectSecondModuleLocksAndSaves();
}

INSTANTIATE_TEST_SUITE_P(Calls, UnregisteredLockTest, ::testing::Values("BS.CreateEvent", "BS.RegisterProtocolNotify"),
                         [](const auto& Info) { return std::string(Info.param).substr(3); });

// What the failing image may not withdraw stays in place, PCD entry
// included: a control block another module created (the image's entries go
// to that module's table) and one the platform locked at start (the lock
// boxes put ScriptBase back into its page on every resume).
struct KeptCase {
  const char* Name;
  void (*Change)(Board&);
  Fault F;
  std::vector<std::string> PcdWrites;
  bool Found;  // another module created the control block
  bool Locked;
};

class KeptInPlaceTest : public FailedEntryTest, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(KeptInPlaceTest, FailedEntryLeavesTheControlBlockAndItsEntry) {
  const KeptCase& C = GetParam();
  BootFailing(DefaultBoard(), C.Change, C.F, EFI_UNSUPPORTED);

  EXPECT_THAT(WithdrawalCalls(), ::testing::ElementsAreArray(C.PcdWrites));
  EXPECT_EQ(test::DxeControlAddress(N()), kFirstReservedPage);
  EXPECT_EQ(N().GetPcdTokenSpaces().Find(kBootScriptPcdTokenSpaceGuid, 0x30000)->Written, !C.Found);
  EXPECT_TRUE(N().GetMemory().IsAllocated(reinterpret_cast<const void*>(kFirstReservedPage), 24));
  EXPECT_EQ(test::DxeControl(N()).Locked, C.Locked ? 1 : 0);
  if (!C.Locked) {
    // The panel's entries stay in the table the control block names.
    const sim::DecodedBootScript Script = sim::DecodeDxeBootScript(N());
    EXPECT_EQ(Script.Error, "");
    EXPECT_FALSE(Script.Entries.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeptInPlaceTest,
    ::testing::Values(KeptCase{"FoundControlBlock", FoundControlBlock, {}, {}, true, false},
                      KeptCase{"LockedAtStart", LockedAtStart, {}, {kPublished}, false, true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

Board SmramBoard() {
  Board B = DefaultBoard();
  B.InSmram = true;
  B.PcdTokens[63] = 0;
  return B;
}

// A control block with a table of no pages, locked: what a later module
// finds where a PCD entry could not be set back.
const test::Bytes kRetiredControl = test::Cat({test::Fill(0, 20), {1, 0, 0, 0}});

test::Bytes RetiredSmramCopy(uint64_t Copy) {
  return test::Cat({test::Le(Copy, 8), test::Fill(0, 6), {1, 0}, test::Fill(0, 4), {1, 0, 0, 0}});
}

// The firmware refuses to set PCD entry 30000h back to 0, so later modules
// find the control block and, taking it as another module's, register no
// lock of their own: nothing they appended would ever be closed or saved.
// The block is retired instead, the image's table freed with its entries,
// and no later module can append, outside SMRAM or in it, where SMM
// ready-to-lock copies the block into the SMRAM copy and appends after it.
struct RefusedWithdrawalCase {
  const char* Name;
  bool InSmram;
  // The first module: created and published the block, then withdrew it.
  void (*FirstModule)(FailedEntryTest&);
  bool TableWithdrawn;  // the first module had appended entries
};

void PrintTo(const RefusedWithdrawalCase& C, std::ostream* Os) { *Os << C.Name; }

const std::string kWithdrawalRefused = "PcdProtocol.Set64(BootScriptPcdTokenSpaceGuid, 30000h, 0h) -> EFI_DEVICE_ERROR";

class RefusedWithdrawalTest : public FailedEntryTest, public ::testing::WithParamInterface<RefusedWithdrawalCase> {
 public:
  void EntryFails(const Board& B) {
    BootFailing(B, OldFirmware, {"PcdProtocol.Set64", 2, EFI_DEVICE_ERROR}, EFI_UNSUPPORTED);
  }
  // The lock notification cannot be registered: the initialisation gives
  // the block back at once, and this image's own appends are refused too.
  void LockNotRegistered() {
    Create(DefaultBoard());
    N().GetFaults().FailAt("BS.CreateEvent", 1, EFI_OUT_OF_RESOURCES.Value);
    N().GetFaults().FailAt("PcdProtocol.Set64", 2, EFI_DEVICE_ERROR.Value);
    test::AttachDriver(N());
    EXPECT_EQ(InitBootScriptTable(), EFI_OUT_OF_RESOURCES);
    const uint16_t Value = 6;
    EXPECT_EQ(AppendMemoryWrite(EfiBootScriptWidthUint16, 0xE0010004, &Value), EFI_OUT_OF_RESOURCES);
  }
};

TEST_P(RefusedWithdrawalTest, RetiredControlBlockTakesNoEntryFromAnyLaterModule) {
  const RefusedWithdrawalCase& C = GetParam();
  C.FirstModule(*this);

  std::vector<std::string> Expected = {kPublished, kWithdrawalRefused};
  if (C.TableWithdrawn) Expected.push_back("BS.FreePages(" + sim::Hex(kFailedTable) + ", 4h) -> EFI_SUCCESS");
  EXPECT_THAT(Calls({"PcdProtocol.Set64", "BS.FreePages"}), ::testing::ElementsAreArray(Expected));
  EXPECT_EQ(test::DxeControlAddress(N()), kFirstReservedPage);
  EXPECT_EQ(test::MemoryAt(kFirstReservedPage, 24), kRetiredControl);
  EXPECT_EQ(ReservedPageBlocks(), 1u);

  StartSecondModule();
  const uint32_t Value = 0x12345678;
  EXPECT_EQ(AppendMemoryWrite(EfiBootScriptWidthUint32, 0xE0010010, &Value), EFI_OUT_OF_RESOURCES);
  N().InstallDxeSmmReadyToLock();
  if (C.InSmram) {
    N().InstallSmmProtocol(EFI_SMM_READY_TO_LOCK_PROTOCOL::Guid);
    const uint64_t Copy = sim::SmramBootScriptControlAddress(N());
    ASSERT_EQ(gS3.CurrentControl, reinterpret_cast<BOOT_SCRIPT_CONTROL*>(Copy));
    EXPECT_EQ(AppendMemoryWrite(EfiBootScriptWidthUint32, 0xE0010010, &Value), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(test::MemoryAt(Copy, 24), test::Cat({test::Fill(0, 14), {1, 0}, test::Fill(0, 4), {1, 0, 0, 0}}));
  }
  EXPECT_THAT(test::SentMessages(N()), IsEmpty());
  EXPECT_EQ(test::MemoryAt(kFirstReservedPage, 24), kRetiredControl);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedWithdrawalTest,
    ::testing::Values(
        RefusedWithdrawalCase{"EntryFails", false, [](FailedEntryTest& T) {
                                static_cast<RefusedWithdrawalTest&>(T).EntryFails(DefaultBoard());
                              }, true},
        RefusedWithdrawalCase{"EntryFailsInSmram", true, [](FailedEntryTest& T) {
                                static_cast<RefusedWithdrawalTest&>(T).EntryFails(SmramBoard());
                              }, true},
        RefusedWithdrawalCase{"LockNotRegistered", false,
                              [](FailedEntryTest& T) { static_cast<RefusedWithdrawalTest&>(T).LockNotRegistered(); },
                              false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Inside SMRAM the failing image also withdraws the SMRAM copy and unhooks
// the three SMM notifications registered into it. The next module then
// creates its own copy and registers the end-of-boot save, which saves its
// script and control block when boot ends.
TEST_F(FailedEntryTest, InSmramTheNextModuleSavesTheEndOfBootScript) {
  BootFailing(SmramBoard(), OldFirmware, {}, EFI_UNSUPPORTED);

  EXPECT_THAT(WithdrawalCalls(),
              ElementsAre(kPublished, "Smst.SmmAllocatePool(EfiRuntimeServicesData, 18h) -> EFI_SUCCESS",
                          StartsWith("PcdTokenNumberProtocol.Set64(3Fh, "),
                          "Smst.SmmRegisterProtocolNotify(SmmExitBootServicesNotifyGuid) -> EFI_SUCCESS",
                          "Smst.SmmRegisterProtocolNotify(SmmLegacyBootNotifyGuid) -> EFI_SUCCESS",
                          "Smst.SmmRegisterProtocolNotify(EFI_SMM_READY_TO_LOCK_PROTOCOL) -> EFI_SUCCESS",
                          "Smst.SmmRegisterProtocolNotify(SmmExitBootServicesNotifyGuid, NULL) -> EFI_SUCCESS",
                          "Smst.SmmRegisterProtocolNotify(SmmLegacyBootNotifyGuid, NULL) -> EFI_SUCCESS",
                          "Smst.SmmRegisterProtocolNotify(EFI_SMM_READY_TO_LOCK_PROTOCOL, NULL) -> EFI_SUCCESS",
                          "PcdTokenNumberProtocol.Set64(3Fh, 0h) -> EFI_SUCCESS", "Smst.SmmFreePool() -> EFI_SUCCESS",
                          kWithdrawn, "BS.FreePages(" + sim::Hex(kFailedTable) + ", 4h) -> EFI_SUCCESS",
                          "BS.FreePages(" + sim::Hex(kFirstReservedPage) + ", 1h) -> EFI_SUCCESS"));
  EXPECT_EQ(N().PcdToken(63), 0u);
  EXPECT_THAT(N().GetSmmCore().Notifications(), IsEmpty());

  StartSecondModule();
  const uint64_t Copy = sim::SmramBootScriptControlAddress(N());
  ASSERT_NE(Copy, 0u);
  const uint32_t Value = 0x12345678;
  ASSERT_EQ(AppendMemoryWrite(EfiBootScriptWidthUint32, 0xE0010010, &Value), EFI_SUCCESS);
  const uint64_t Base = test::DxeControl(N()).ScriptBase;
  N().InstallDxeSmmReadyToLock();
  N().InstallSmmProtocol(EFI_SMM_READY_TO_LOCK_PROTOCOL::Guid);
  const size_t Before = N().GetSmmCommunication().Messages().size();
  N().InstallSmmProtocol(kSmmExitBootServicesNotifyGuid);

  const std::vector<test::Bytes> Sent = test::SentMessages(N());
  EXPECT_THAT(std::vector<test::Bytes>(Sent.begin() + Before, Sent.end()),
              ElementsAre(LockBoxMessage(3, test::kScriptTableLockBoxGuidBytes, {0, 0}),
                          LockBoxMessage(1, test::kEndOfBootScriptLockBoxGuidBytes, {Base, 13 + 23 + 3}),
                          LockBoxMessage(1, test::kControlLockBoxGuidBytes, {Copy, 24}),
                          LockBoxMessage(4, test::kControlLockBoxGuidBytes, {1})));
  EXPECT_EQ(sim::ReadBootScriptControl(Copy).EndOfBootSaved, 1);
}

// Token 63 cannot be set back to 0: later modules in SMRAM find the copy,
// whose end-of-boot save the failing image can no longer make. It is not
// freed but retired: a later module locks and saves its DXE table as
// before, and appends nothing after the lock.
TEST_F(FailedEntryTest, InSmramACopyThatToken63StillNamesIsRetiredAndKept) {
  BootFailing(SmramBoard(), OldFirmware, {"PcdTokenNumberProtocol.Set64", 2, EFI_DEVICE_ERROR}, EFI_UNSUPPORTED);
  const uint64_t Copy = sim::SmramBootScriptControlAddress(N());
  ASSERT_NE(Copy, 0u);
  EXPECT_THAT(Calls({"PcdTokenNumberProtocol.Set64(3Fh", "Smst.SmmFreePool"}),
              ElementsAre("PcdTokenNumberProtocol.Set64(3Fh, " + sim::Hex(Copy) + ") -> EFI_SUCCESS",
                          "PcdTokenNumberProtocol.Set64(3Fh, 0h) -> EFI_DEVICE_ERROR"));
  EXPECT_EQ(test::MemoryAt(Copy, 24), RetiredSmramCopy(Copy));
  EXPECT_THAT(N().GetSmmCore().Notifications(), IsEmpty());

  StartSecondModule();
  ASSERT_EQ(sim::SmramBootScriptControlAddress(N()), Copy);
  EXPECT_THAT(Calls({"Smst.SmmRegisterProtocolNotify"}),
              ElementsAre("Smst.SmmRegisterProtocolNotify(EFI_SMM_READY_TO_LOCK_PROTOCOL) -> EFI_SUCCESS"));
  const uint32_t Value = 0x12345678;
  ASSERT_EQ(AppendMemoryWrite(EfiBootScriptWidthUint32, 0xE0010010, &Value), EFI_SUCCESS);
  N().InstallDxeSmmReadyToLock();
  N().InstallSmmProtocol(EFI_SMM_READY_TO_LOCK_PROTOCOL::Guid);
  EXPECT_EQ(test::DxeControl(N()).Locked, 1);
  const size_t Saved = N().GetSmmCommunication().Messages().size();
  EXPECT_EQ(Saved, 4u);
  EXPECT_EQ(AppendMemoryWrite(EfiBootScriptWidthUint32, 0xE0010014, &Value), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(N().GetSmmCommunication().Messages().size(), Saved);
  EXPECT_EQ(test::MemoryAt(Copy, 24), RetiredSmramCopy(Copy));
}

// A registration the SMM core refused gave no key: only the two it gave are
// unhooked.
TEST_F(FailedEntryTest, InSmramOnlyTheNotificationsRegisteredAreUnhooked) {
  BootFailing(SmramBoard(), OldFirmware, {"Smst.SmmRegisterProtocolNotify", 1, EFI_OUT_OF_RESOURCES}, EFI_UNSUPPORTED);
  EXPECT_THAT(Calls({"Smst.SmmRegisterProtocolNotify"}),
              ElementsAre("Smst.SmmRegisterProtocolNotify(SmmExitBootServicesNotifyGuid) -> EFI_OUT_OF_RESOURCES",
                          "Smst.SmmRegisterProtocolNotify(SmmLegacyBootNotifyGuid) -> EFI_SUCCESS",
                          "Smst.SmmRegisterProtocolNotify(EFI_SMM_READY_TO_LOCK_PROTOCOL) -> EFI_SUCCESS",
                          "Smst.SmmRegisterProtocolNotify(SmmLegacyBootNotifyGuid, NULL) -> EFI_SUCCESS",
                          "Smst.SmmRegisterProtocolNotify(EFI_SMM_READY_TO_LOCK_PROTOCOL, NULL) -> EFI_SUCCESS"));
  EXPECT_THAT(N().GetSmmCore().Notifications(), IsEmpty());
}

}  // namespace
