// The image entry and its start-up services: the TSC frequency table, the
// HOB list, the ready-to-boot registration, and an image that fails cleanly.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/module_globals.h"
#include "driver/startup_services.h"
#include "sim/uefi_text.h"
#include "sim/whole_boot.h"
#include "tests/notebook_fixture.h"
#include "uefi/guids.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using sim::Board;
using sim::DefaultBoard;

class ImageEntryTest : public test::NotebookTest {};

uint64_t InstalledTscFrequency(sim::Notebook& N) {
  const void* Table = N.ConfigurationTable(kTscFrequencyGuid);
  EXPECT_NE(Table, nullptr);
  if (Table == nullptr) return 0;
  uint64_t Value;
  std::memcpy(&Value, Table, sizeof(Value));
  return Value;
}

TEST_F(ImageEntryTest, PublishesTheMeasuredTscFrequency) {
  Board B = DefaultBoard();
  B.TscHz = 1'800'000'000;
  ASSERT_TRUE(Boot(B).EntryReturned);
  const uint64_t Frequency = InstalledTscFrequency(N());
  // 3579 PM timer ticks and a little more: the wait ends at the first reading
  // past the target, a fraction of a microsecond late.
  EXPECT_GE(Frequency, 1'800'000'000u);
  EXPECT_LE(Frequency, 1'801'800'000u);
  EXPECT_TRUE(N().GetMemory().IsAllocated(N().ConfigurationTable(kTscFrequencyGuid), 8));
  const auto& Pools = N().GetMemory().Pools();
  ASSERT_EQ(Pools.size(), 1u);
  EXPECT_EQ(Pools.begin()->second.Size, 8u);
  EXPECT_EQ(Pools.begin()->second.Type, EfiBootServicesData);
}

TEST_F(ImageEntryTest, LeavesATscTableFoundInstalledAsItIs) {
  Board B = DefaultBoard();
  B.TscTableAlreadyInstalled = 123456789;
  ASSERT_TRUE(Boot(B).EntryReturned);
  EXPECT_EQ(InstalledTscFrequency(N()), 123456789u);
  EXPECT_EQ(N().GetMachine().PmTimerReads(), 0u);  // no measurement
  EXPECT_THAT(Calls({"BS.AllocatePool(EfiBootServicesData, 8h)", "BS.InstallConfigurationTable"}), IsEmpty());
  EXPECT_EQ(N().ConfigurationTableCount(), 2u);  // HOB list and the table found
}

TEST_F(ImageEntryTest, FailedTableAllocationInstallsNothingAndTheDriverRuns) {
  Create(DefaultBoard()).GetFaults().FailAt("BS.AllocatePool", 1, EFI_OUT_OF_RESOURCES.Value);
  const sim::BootOutcome Outcome = N().LoadDriver();
  ASSERT_TRUE(Outcome.EntryReturned);
  EXPECT_EQ(Outcome.EntryStatus, EFI_SUCCESS);
  EXPECT_EQ(N().ConfigurationTable(kTscFrequencyGuid), nullptr);
  EXPECT_EQ(N().GetMachine().PmTimerReads(), 0u);
  EXPECT_EQ(N().NvsArea()->GraphicsMode, 0x13);
}

TEST_F(ImageEntryTest, FailedTableInstallationIsNotReported) {
  Create(DefaultBoard()).GetFaults().FailAt("BS.InstallConfigurationTable", 1, EFI_OUT_OF_RESOURCES.Value);
  const sim::BootOutcome Outcome = N().LoadDriver();
  ASSERT_TRUE(Outcome.EntryReturned);
  EXPECT_EQ(Outcome.EntryStatus, EFI_SUCCESS);
  EXPECT_EQ(N().ConfigurationTable(kTscFrequencyGuid), nullptr);
  // No table holds the 8-byte buffer: the driver frees it at once (and the
  // end-of-boot check finds no pool left).
  const std::vector<std::string> BootServices = Calls({"BS."});
  ASSERT_GE(BootServices.size(), 3u);
  EXPECT_THAT(std::vector<std::string>(BootServices.begin(), BootServices.begin() + 3),
              ElementsAre("BS.AllocatePool(EfiBootServicesData, 8h) -> EFI_SUCCESS",
                          "BS.InstallConfigurationTable(TscFrequencyGuid) -> EFI_OUT_OF_RESOURCES",
                          "BS.FreePool() -> EFI_SUCCESS"));
}

// What a whole boot (entry, later events, SMM lock, ready-to-boot) leaves
// behind, for boots that must differ only in the TSC measurement.
struct WholeBootRecord {
  sim::BootOutcome Outcome;
  std::vector<std::string> Trace;
  std::vector<uint8_t> Nvs;
  uint8_t BootStatusByte = 0;
  size_t ConfigurationTables = 0;
};

// A port that does not decode, or a timer that stopped: the measurement gives
// up, the 8-byte buffer goes back to the pool, no table is installed, and
// everything after it happens as with a working timer.
TEST_F(ImageEntryTest, TimerThatDoesNotCountPublishesNoTableAndChangesNothingElse) {
  const auto PlayWholeBoot = [&](const Board& B) {
    Create(B);
    WholeBootRecord R;
    R.Outcome = sim::PlayWholeBoot(N()).Outcome;
    R.Trace = N().GetTrace().Entries();
    R.Nvs.assign(N().NvsRegion().Data(), N().NvsRegion().Data() + N().NvsRegion().Size());
    R.BootStatusByte = N().GetMachine().Cmos(0x72);
    R.ConfigurationTables = N().ConfigurationTableCount();
    return R;
  };
  const WholeBootRecord Working = PlayWholeBoot(DefaultBoard());
  ASSERT_TRUE(Working.Outcome.EntryReturned);
  // The working boot with the table's installation replaced by the release
  // of its buffer.
  std::vector<std::string> Expected = Working.Trace;
  const auto Install =
      std::find(Expected.begin(), Expected.end(), "BS.InstallConfigurationTable(TscFrequencyGuid) -> EFI_SUCCESS");
  ASSERT_NE(Install, Expected.end());
  ASSERT_EQ(*std::prev(Install), "BS.AllocatePool(EfiBootServicesData, 8h) -> EFI_SUCCESS");
  *Install = "BS.FreePool() -> EFI_SUCCESS";

  for (const uint32_t Reading : {0xFFFFFFFFu, 0x3A5C10u}) {
    SCOPED_TRACE(sim::Hex(Reading));
    Board Stuck = DefaultBoard();
    Stuck.PmTimerStuck = Reading;
    const WholeBootRecord R = PlayWholeBoot(Stuck);

    EXPECT_EQ(N().ConfigurationTable(kTscFrequencyGuid), nullptr);
    EXPECT_EQ(R.ConfigurationTables, Working.ConfigurationTables - 1);
    EXPECT_THAT(N().GetMemory().Pools(), IsEmpty());  // the table's buffer was the only pool left
    EXPECT_EQ(R.Outcome.EntryReturned, Working.Outcome.EntryReturned);
    EXPECT_EQ(R.Outcome.EntryStatus, Working.Outcome.EntryStatus);
    EXPECT_EQ(R.Trace, Expected);
    EXPECT_EQ(R.Nvs, Working.Nvs);
    EXPECT_EQ(R.BootStatusByte, Working.BootStatusByte);
  }
}

// Revision 1.10 firmware has no event groups: the main sequence runs all its
// steps, the handler is not registered, and the entry reports the failure.
TEST_F(ImageEntryTest, OldFirmwareRunsTheSequenceButRegistersNoHandler) {
  Board B = DefaultBoard();
  B.SystemTableRevision = (1u << 16) | 10;
  const sim::BootOutcome Outcome = Boot(B);
  ASSERT_TRUE(Outcome.EntryReturned);
  EXPECT_EQ(Outcome.EntryStatus, EFI_UNSUPPORTED);
  EXPECT_THAT(Calls({"BS.CreateEventEx"}), IsEmpty());
  EXPECT_EQ(N().GetMachine().Cmos(0x72), 0x13);
  EXPECT_EQ(N().NvsArea()->PanelRecord[0], 0x1B);
  EXPECT_TRUE(N().GetEvents().DriverImageUnloaded());
}

TEST_F(ImageEntryTest, FailedRegistrationIsTheEntryStatus) {
  Create(DefaultBoard()).GetFaults().FailAt("BS.CreateEventEx", 1, EFI_OUT_OF_RESOURCES.Value);
  const sim::BootOutcome Outcome = N().LoadDriver();
  ASSERT_TRUE(Outcome.EntryReturned);
  EXPECT_EQ(Outcome.EntryStatus, EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(N().GetEvents().DriverImageUnloaded());
  // The S3 ready-to-lock notification, registered before the failure, went
  // with the image: a later installation calls nothing of it.
  EXPECT_THAT(Calls({"BS.CloseEvent"}), ElementsAre("BS.CloseEvent() -> EFI_SUCCESS"));
  N().InstallDxeSmmReadyToLock();
  EXPECT_THAT(N().GetSmmCommunication().Messages(), IsEmpty());
}

TEST_F(ImageEntryTest, ReadyToBootHandlerRunsOnceAndClosesItsEvent) {
  ASSERT_TRUE(Boot(DefaultBoard()).EntryReturned);
  N().GetTrace().Clear();
  N().SignalReadyToBoot();
  N().SignalReadyToBoot();
  // Its last step, the VGA I/O scan, shows it ran to the end once.
  EXPECT_THAT(Calls({"BS.CloseEvent", "Platform.", "BS.LocateHandleBuffer"}),
              ElementsAre("Platform.SignalReadyToBoot", "BS.CloseEvent() -> EFI_SUCCESS",
                          "BS.LocateHandleBuffer(ByProtocol, EFI_PCI_IO_PROTOCOL) -> EFI_SUCCESS 8h handles",
                          "Platform.SignalReadyToBoot"));
  // Only the S3 ready-to-lock notification stays registered.
  ASSERT_EQ(N().GetEvents().All().size(), 1u);
  EXPECT_FALSE(N().GetEvents().All().front()->Group.has_value());
}

TEST_F(ImageEntryTest, HandlerRegisteredForTheReadyToBootGroupAtCallback) {
  ASSERT_TRUE(Boot(DefaultBoard()).EntryReturned);
  ASSERT_EQ(N().GetEvents().All().size(), 2u);  // after the S3 ready-to-lock notification
  const sim::Event& E = *N().GetEvents().All().back();
  EXPECT_EQ(E.Type, EVT_NOTIFY_SIGNAL);
  EXPECT_EQ(E.NotifyTpl, TPL_CALLBACK);
  EXPECT_EQ(E.Context, nullptr);
  ASSERT_TRUE(E.Group.has_value());
  EXPECT_EQ(*E.Group, EFI_EVENT_GROUP_READY_TO_BOOT);
}

// The configuration table lookup compares all 16 bytes.
TEST_F(ImageEntryTest, FindConfigurationTableMatchesTheWholeGuid) {
  Create(DefaultBoard());
  gModule.SystemTable = N().SystemTable();
  static uint64_t Wanted = 1, Neighbour = 2;
  for (int Byte = 0; Byte < 16; ++Byte) {
    EFI_GUID Near = kTscFrequencyGuid;
    reinterpret_cast<uint8_t*>(&Near)[Byte] ^= 0x01;
    ASSERT_EQ(N().InstallConfigurationTable(&Near, &Neighbour), EFI_SUCCESS);
  }
  const VOID* Table = &Wanted;
  EXPECT_EQ(FindConfigurationTable(&kTscFrequencyGuid, &Table), EFI_NOT_FOUND);
  EXPECT_EQ(Table, nullptr);
  ASSERT_EQ(N().InstallConfigurationTable(&kTscFrequencyGuid, &Wanted), EFI_SUCCESS);
  EXPECT_EQ(FindConfigurationTable(&kTscFrequencyGuid, &Table), EFI_SUCCESS);
  EXPECT_EQ(Table, &Wanted);
}

TEST_F(ImageEntryTest, FindConfigurationTableInAnEmptyTable) {
  Board B = DefaultBoard();
  B.HobListPresent = false;
  Create(B);
  gModule.SystemTable = N().SystemTable();
  ASSERT_EQ(N().SystemTable()->NumberOfTableEntries, 0u);
  const VOID* Table = N().SystemTable();
  EXPECT_EQ(FindConfigurationTable(&EFI_HOB_LIST_GUID, &Table), EFI_NOT_FOUND);
  EXPECT_EQ(Table, nullptr);
}

}  // namespace
