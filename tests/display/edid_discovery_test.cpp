// Finding the panel's EDID Discovered instance: the panel output address
// test, the order handles and nodes are searched in, device paths that are
// malformed, and the notification that waits for a panel installed later.
#include "display/edid_discovery.h"

#include "display/builtin_edid_table.h"
#include "tests/display/panel_test_support.h"
#include "tests/notebook_fixture.h"

namespace {

using sim::AcpiAdrNode;
using sim::DevicePathOf;
using sim::EndInstanceNode;
using sim::IntegratedGpuOutputPath;
using sim::PciNode;
using sim::PciRootNode;
using test::Bytes;
using test::EdidInstance;
using test::PanelBoard;
using test::PanelEdidOf;
using test::PanelsOwnEdid;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The calls that show discovery at work; the notification's event is the
// only TPL_NOTIFY one the driver creates before identification runs.
const std::vector<std::string> kDiscoveryCalls = {"Platform.Install",
                                                  "BS.LocateHandleBuffer(ByProtocol, EFI_EDID",
                                                  "BS.LocateHandle(",
                                                  "BS.HandleProtocol",
                                                  "BS.FreePool",
                                                  "BS.CreateEvent(200h, 10h)",
                                                  "BS.RegisterProtocolNotify(EFI_EDID",
                                                  "BS.CloseEvent",
                                                  "PanelPlatformProtocol.ApplyPanelHook"};

const std::string kLocateAtStart = "BS.LocateHandleBuffer(ByProtocol, EFI_EDID_DISCOVERED_PROTOCOL) -> ";
const std::string kPathFound = "BS.HandleProtocol(EFI_DEVICE_PATH_PROTOCOL) -> EFI_SUCCESS";
const std::string kNoPath = "BS.HandleProtocol(EFI_DEVICE_PATH_PROTOCOL) -> EFI_UNSUPPORTED";
const std::string kEdidFound = "BS.HandleProtocol(EFI_EDID_DISCOVERED_PROTOCOL) -> EFI_SUCCESS";
const std::string kArrayFreed = "BS.FreePool() -> EFI_SUCCESS";
const std::string kEventCreated = "BS.CreateEvent(200h, 10h) -> EFI_SUCCESS";
const std::string kRegistered = "BS.RegisterProtocolNotify(EFI_EDID_DISCOVERED_PROTOCOL) -> EFI_SUCCESS";
const std::string kNextHandle = "BS.LocateHandle(ByRegisterNotify, NULL, 8h) -> EFI_SUCCESS 8h";
const std::string kNoNextHandle = "BS.LocateHandle(ByRegisterNotify, NULL, 8h) -> EFI_NOT_FOUND";
const std::string kClosed = "BS.CloseEvent() -> EFI_SUCCESS";
const std::string kHook = "PanelPlatformProtocol.ApplyPanelHook(0h, 0h, NVS+D93h) -> 0h";

class EdidDiscoveryTest : public test::NotebookTest {
 protected:
  // From the discovery at start, or from the first platform event after it.
  std::vector<std::string> DiscoveryCalls() {
    std::vector<std::string> All = Calls(kDiscoveryCalls);
    auto Start = All.begin();
    while (Start != All.end() && Start->rfind("BS.LocateHandleBuffer", 0) != 0 && Start->rfind("Platform.", 0) != 0) {
      ++Start;
    }
    return std::vector<std::string>(Start, All.end());
  }

  // How many HandleProtocol calls the driver makes on this board before
  // discovery starts, so a fault can be aimed at one of discovery's own.
  unsigned HandleProtocolCallsBeforeDiscovery(const sim::Board& B) {
    Boot(B);
    unsigned Count = 0;
    for (const std::string& Entry : N().GetTrace().Entries()) {
      if (Entry.rfind("BS.LocateHandleBuffer(ByProtocol, EFI_EDID", 0) == 0) break;
      Count += Entry.rfind("BS.HandleProtocol", 0) == 0;
    }
    return Count;
  }

  // Whether the driver's notification for EDID Discovered installations is
  // still open.
  bool WaitingForEdid() {
    for (const auto& E : N().GetEvents().All()) {
      if (E->Notify == OnEdidDiscoveredNotify) return true;
    }
    return false;
  }
};

// Entry 7 as the panel sends it: whoever finds it identifies built-in entry 7.
const Bytes kPanelEdid = PanelsOwnEdid(7);
const Bytes kOtherPanelEdid = PanelsOwnEdid(4);
const Bytes kPanelEntry(kBuiltInEdidTable[7].Bytes, kBuiltInEdidTable[7].Bytes + 128);
const Bytes kOtherPanelEntry(kBuiltInEdidTable[4].Bytes, kBuiltInEdidTable[4].Bytes + 128);

TEST_F(EdidDiscoveryTest, PanelPresentAtStartIsIdentifiedInline) {
  const sim::Board B = PanelBoard({EdidInstance(IntegratedGpuOutputPath(test::kExternalMonitorAdr), kOtherPanelEdid),
                                   EdidInstance(std::nullopt, kOtherPanelEdid),
                                   EdidInstance(IntegratedGpuOutputPath(test::kIntegratedPanelAdr), kPanelEdid)});
  ASSERT_TRUE(Boot(B).EntryReturned);
  EXPECT_THAT(DiscoveryCalls(), ElementsAre(kLocateAtStart + "EFI_SUCCESS 3h handles", kPathFound, kNoPath, kPathFound,
                                            kEdidFound, kArrayFreed, kHook));
  EXPECT_EQ(PanelEdidOf(N()), kPanelEntry);
  EXPECT_EQ(N().Display().InstanceTaken(), 2u);
  EXPECT_FALSE(WaitingForEdid());
}

// ACPI _ADR of the output's node: the platform's panel address with any port
// attachment, or any address whose display type is the internal flat panel.
struct AddressCase {
  std::vector<uint32_t> Adrs;
  bool IsPanel;
};

void PrintTo(const AddressCase& C, std::ostream* Out) {
  *Out << "_ADR";
  for (uint32_t Value : C.Adrs) *Out << " " << sim::Hex(Value);
}

class PanelAddressTest : public EdidDiscoveryTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(PanelAddressTest, OnlyThePanelOutputsAddressesPass) {
  const AddressCase& C = GetParam();
  Bytes Adr = {0x02, 0x03, static_cast<uint8_t>(4 + 4 * C.Adrs.size()), 0x00};
  for (uint32_t Value : C.Adrs) {
    for (int i = 0; i < 4; ++i) Adr.push_back(static_cast<uint8_t>(Value >> (8 * i)));
  }
  ASSERT_TRUE(
      Boot(PanelBoard({EdidInstance(DevicePathOf({PciRootNode(), PciNode(2, 0), Adr}), kPanelEdid)})).EntryReturned);
  EXPECT_EQ(Calls({"BS.HandleProtocol(EFI_EDID"}).size(), C.IsPanel ? 1u : 0u);
  EXPECT_EQ(PanelEdidOf(N()) == kPanelEntry, C.IsPanel);
  EXPECT_EQ(WaitingForEdid(), !C.IsPanel);
}

INSTANTIATE_TEST_SUITE_P(Adr, PanelAddressTest,
                         ::testing::Values(AddressCase{{0x80010100}, true}, AddressCase{{0x80010160}, true},
                                           AddressCase{{0x80010180}, true}, AddressCase{{0x80010400}, true},
                                           AddressCase{{0x80010410}, true}, AddressCase{{0x00000400}, true},
                                           AddressCase{{0x80010101}, false}, AddressCase{{0x80010200}, false},
                                           AddressCase{{0x80000100}, false}, AddressCase{{0x80010300}, false},
                                           // Display types 5, 6 and Ch: one bit of the field off from 4.
                                           AddressCase{{0x80010500}, false}, AddressCase{{0x80010600}, false},
                                           AddressCase{{0x80010C00}, false},
                                           // A node naming several outputs is judged on its first _ADR alone.
                                           AddressCase{{0x80010400, 0x80010200}, true},
                                           AddressCase{{0x80010200, 0x80010400}, false}));

TEST_F(EdidDiscoveryTest, FirstPanelHandleInTheArrayWins) {
  ASSERT_TRUE(Boot(PanelBoard({EdidInstance(IntegratedGpuOutputPath(0x80010160), kPanelEdid),
                               EdidInstance(IntegratedGpuOutputPath(0x80010400), kOtherPanelEdid)}))
                  .EntryReturned);
  EXPECT_THAT(DiscoveryCalls(),
              ElementsAre(kLocateAtStart + "EFI_SUCCESS 2h handles", kPathFound, kEdidFound, kArrayFreed, kHook));
  EXPECT_EQ(PanelEdidOf(N()), kPanelEntry);
}

TEST_F(EdidDiscoveryTest, PanelNodeInTheSecondInstanceOfAPathIsFound) {
  const Bytes Path = DevicePathOf({PciRootNode(), PciNode(1, 0), PciNode(0, 0), AcpiAdrNode({0x80010300}),
                                   EndInstanceNode(), PciRootNode(), PciNode(2, 0), AcpiAdrNode({0x80010400})});
  ASSERT_TRUE(Boot(PanelBoard({EdidInstance(Path, kPanelEdid)})).EntryReturned);
  EXPECT_EQ(PanelEdidOf(N()), kPanelEntry);
}

// The handle's EDID Discovered interface cannot be had at the first panel
// node: the walk goes on to the next one, and a handle whose panel nodes all
// fail is passed over.
TEST_F(EdidDiscoveryTest, FailedInterfaceLookupAtANodeGoesOnWithTheWalk) {
  const Bytes TwoPanelNodes = DevicePathOf({PciRootNode(), PciNode(2, 0), AcpiAdrNode({0x80010400}), EndInstanceNode(),
                                            PciRootNode(), PciNode(2, 0), AcpiAdrNode({0x80010160})});
  const sim::Board B = PanelBoard(
      {EdidInstance(TwoPanelNodes, kPanelEdid), EdidInstance(IntegratedGpuOutputPath(0x80010400), kOtherPanelEdid)});
  const unsigned Before = HandleProtocolCallsBeforeDiscovery(B);
  for (const unsigned Failures : {1u, 2u}) {
    Create(B);
    // The first handle's path, then its EDID interface at each panel node.
    N().GetFaults().FailAt("BS.HandleProtocol", Before + 2, EFI_UNSUPPORTED.Value);
    if (Failures == 2) N().GetFaults().FailAt("BS.HandleProtocol", Before + 3, EFI_UNSUPPORTED.Value);
    ASSERT_TRUE(N().LoadDriver().EntryReturned);
    const std::string Failed = "BS.HandleProtocol(EFI_EDID_DISCOVERED_PROTOCOL) -> EFI_UNSUPPORTED";
    if (Failures == 1) {
      EXPECT_THAT(DiscoveryCalls(), ElementsAre(kLocateAtStart + "EFI_SUCCESS 2h handles", kPathFound, Failed,
                                                kEdidFound, kArrayFreed, kHook));
      EXPECT_EQ(PanelEdidOf(N()), kPanelEntry);
    } else {
      EXPECT_THAT(DiscoveryCalls(),
                  ElementsAre(kLocateAtStart + "EFI_SUCCESS 2h handles", kPathFound, Failed, Failed, kPathFound,
                              kEdidFound, kArrayFreed, "PanelPlatformProtocol.ApplyPanelHook(0h, 2h, NVS+D93h) -> 0h"));
      EXPECT_EQ(PanelEdidOf(N()), kOtherPanelEntry);
    }
  }
}

// A device path is walked only when it reaches its end node within 1024
// bytes, every node at least a header long. The path's bytes end where an
// inaccessible page begins, so reading past them would fault; a refused
// path is passed over as a whole, even where a panel node comes before the
// fault, and the next handle is taken.
struct MalformedPathCase {
  const char* Name;
  Bytes Path;
};

class MalformedPathTest : public EdidDiscoveryTest, public ::testing::WithParamInterface<MalformedPathCase> {};

Bytes Concat(std::initializer_list<Bytes> Parts) {
  Bytes Out;
  for (const Bytes& P : Parts) Out.insert(Out.end(), P.begin(), P.end());
  return Out;
}

// Valid nodes of type 01h, subtype 01h, filling exactly Size bytes.
Bytes FillerNodes(size_t Size) {
  Bytes Out;
  while (Size > 0) {
    const size_t Node = Size >= 200 + 4 ? 200 : Size;
    Bytes N(Node, 0x5A);
    N[0] = 0x01;
    N[1] = 0x01;
    N[2] = static_cast<uint8_t>(Node);
    N[3] = static_cast<uint8_t>(Node >> 8);
    Out = Concat({Out, N});
    Size -= Node;
  }
  return Out;
}

const Bytes kPanelNodes = Concat({PciRootNode(), PciNode(2, 0), AcpiAdrNode({0x80010400})});
const Bytes kEnd = sim::EndEntireNode();

TEST_P(MalformedPathTest, IsRefusedWithoutReadingPastIt) {
  ASSERT_TRUE(Boot(PanelBoard({EdidInstance(GetParam().Path, kOtherPanelEdid),
                               EdidInstance(IntegratedGpuOutputPath(0x80010400), kPanelEdid)}))
                  .EntryReturned);
  EXPECT_THAT(DiscoveryCalls(), ElementsAre(kLocateAtStart + "EFI_SUCCESS 2h handles", kPathFound, kPathFound,
                                            kEdidFound, kArrayFreed, kHook));
  EXPECT_EQ(PanelEdidOf(N()), kPanelEntry);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, MalformedPathTest,
    ::testing::Values(
        MalformedPathCase{"NodeOfLengthZero", Concat({kPanelNodes, {0x01, 0x01, 0x00, 0x00}, kEnd})},
        MalformedPathCase{"NodeOfLengthThree", Concat({kPanelNodes, {0x01, 0x01, 0x03, 0x00}, kEnd})},
        MalformedPathCase{"EndNodeOfLengthTwo", Concat({kPanelNodes, {0x7F, 0xFF, 0x02, 0x00}})},
        MalformedPathCase{"NodeRunningPastTheBound", Concat({kPanelNodes, {0x01, 0x01, 0xFF, 0xFF}, FillerNodes(600)})},
        MalformedPathCase{"NoEndNodeWithin1024Bytes",
                          Concat({kPanelNodes, FillerNodes(kMaxOutputDevicePathSize - kPanelNodes.size())})},
        MalformedPathCase{
            "EndNodeCrossingTheBound",
            Concat({kPanelNodes, FillerNodes(kMaxOutputDevicePathSize - kPanelNodes.size() - 2), {0x7F, 0xFF}})}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(EdidDiscoveryTest, PathEndingExactlyAtTheBoundIsWalked) {
  const Bytes Path =
      Concat({FillerNodes(kMaxOutputDevicePathSize - kPanelNodes.size() - kEnd.size()), kPanelNodes, kEnd});
  ASSERT_EQ(Path.size(), kMaxOutputDevicePathSize);
  ASSERT_TRUE(Boot(PanelBoard({EdidInstance(Path, kPanelEdid)})).EntryReturned);
  EXPECT_EQ(PanelEdidOf(N()), kPanelEntry);
}

// An _ADR node of 6 bytes holds no _ADR value. Its last two bytes and the
// end node's header would read as 7FFF0400h, an internal flat panel.
TEST_F(EdidDiscoveryTest, AdrNodeTooShortForAnAdrNamesNoOutput) {
  const Bytes Path = Concat({PciRootNode(), PciNode(2, 0), {0x02, 0x03, 0x06, 0x00, 0x00, 0x04}, kEnd});
  ASSERT_TRUE(Boot(PanelBoard({EdidInstance(Path, kPanelEdid)})).EntryReturned);
  EXPECT_THAT(Calls({"BS.HandleProtocol(EFI_EDID"}), IsEmpty());
  EXPECT_TRUE(WaitingForEdid());
}

TEST_F(EdidDiscoveryTest, PanelInstalledLaterIsFoundByTheNotification) {
  ASSERT_TRUE(Boot(PanelBoard({EdidInstance(IntegratedGpuOutputPath(0x80010400), kPanelEdid, false)})).EntryReturned);
  EXPECT_THAT(DiscoveryCalls(), ElementsAre(kLocateAtStart + "EFI_NOT_FOUND", kEventCreated, kRegistered));
  EXPECT_TRUE(WaitingForEdid());
  const sim::Event* Waiting = nullptr;
  for (const auto& E : N().GetEvents().All()) {
    if (E->Notify == OnEdidDiscoveredNotify) Waiting = E.get();
  }
  ASSERT_NE(Waiting, nullptr);
  EXPECT_EQ(Waiting->Type, EVT_NOTIFY_SIGNAL);
  EXPECT_EQ(Waiting->NotifyTpl, TPL_NOTIFY);
  EXPECT_EQ(Waiting->Context, nullptr);

  N().GetTrace().Clear();
  N().InstallEdidInstance(0);
  // The event is closed before identification runs.
  EXPECT_THAT(DiscoveryCalls(),
              ElementsAre("Platform.InstallEdidInstance(0h)", kNextHandle, kPathFound, kEdidFound, kClosed, kHook));
  EXPECT_EQ(PanelEdidOf(N()), kPanelEntry);
  EXPECT_FALSE(WaitingForEdid());
}

TEST_F(EdidDiscoveryTest, OtherOutputsLeaveTheNotificationWaitingForThePanel) {
  ASSERT_TRUE(Boot(PanelBoard({EdidInstance(IntegratedGpuOutputPath(test::kExternalMonitorAdr), kOtherPanelEdid, false),
                               EdidInstance(std::nullopt, kOtherPanelEdid, false),
                               EdidInstance(IntegratedGpuOutputPath(0x80010400), kPanelEdid, false),
                               EdidInstance(IntegratedGpuOutputPath(0x80010160), kOtherPanelEdid, false)}))
                  .EntryReturned);
  N().GetTrace().Clear();
  N().InstallEdidInstance(0);
  N().InstallEdidInstance(1);
  EXPECT_THAT(DiscoveryCalls(), ElementsAre("Platform.InstallEdidInstance(0h)", kNextHandle, kPathFound, kNoNextHandle,
                                            "Platform.InstallEdidInstance(1h)", kNextHandle, kNoPath, kNoNextHandle));
  EXPECT_TRUE(WaitingForEdid());
  EXPECT_EQ(test::NvsBytes(N(), offsetof(PLATFORM_NVS_AREA, PanelEdid), 128),
            test::InitialNvsBytes(N(), offsetof(PLATFORM_NVS_AREA, PanelEdid), 128));

  N().GetTrace().Clear();
  N().InstallEdidInstance(2);
  N().InstallEdidInstance(3);
  EXPECT_THAT(DiscoveryCalls(), ElementsAre("Platform.InstallEdidInstance(2h)", kNextHandle, kPathFound, kEdidFound,
                                            kClosed, kHook, "Platform.InstallEdidInstance(3h)"));
  EXPECT_EQ(PanelEdidOf(N()), kPanelEntry);
}

// The firmware refuses the close, so the notification stays registered: a
// second instance on a panel output must not run the chain again and put
// another panel's EDID in place of the one identified.
TEST_F(EdidDiscoveryTest, RefusedCloseStillRunsThePanelChainOnce) {
  ASSERT_TRUE(Boot(PanelBoard({EdidInstance(IntegratedGpuOutputPath(0x80010400), kPanelEdid, false),
                               EdidInstance(IntegratedGpuOutputPath(0x80010160), kOtherPanelEdid, false)}))
                  .EntryReturned);
  N().GetFaults().FailFrom("BS.CloseEvent", N().GetFaults().Calls("BS.CloseEvent") + 1, EFI_DEVICE_ERROR.Value);
  N().GetTrace().Clear();
  N().InstallEdidInstance(0);
  N().InstallEdidInstance(1);
  const std::string Refused = "BS.CloseEvent() -> EFI_DEVICE_ERROR";
  EXPECT_THAT(DiscoveryCalls(), ElementsAre("Platform.InstallEdidInstance(0h)", kNextHandle, kPathFound, kEdidFound,
                                            Refused, kHook, "Platform.InstallEdidInstance(1h)", kNextHandle,
                                            kPathFound, kEdidFound, Refused));
  EXPECT_EQ(PanelEdidOf(N()), kPanelEntry);
}

// Several instances installed before the notification runs: each call of
// LocateHandle yields the next one, until the panel's.
TEST_F(EdidDiscoveryTest, InstancesInstalledTogetherAreTakenOneHandleAtATime) {
  ASSERT_TRUE(Boot(PanelBoard({EdidInstance(IntegratedGpuOutputPath(test::kExternalMonitorAdr), kOtherPanelEdid, false),
                               EdidInstance(std::nullopt, kOtherPanelEdid, false),
                               EdidInstance(IntegratedGpuOutputPath(0x80010400), kPanelEdid, false),
                               EdidInstance(IntegratedGpuOutputPath(0x80010160), kOtherPanelEdid, false)}))
                  .EntryReturned);
  N().GetTrace().Clear();
  N().InstallLateEdidInstances();
  EXPECT_THAT(DiscoveryCalls(), ElementsAre("Platform.InstallEdidInstances(0h, 1h, 2h, 3h)", kNextHandle, kPathFound,
                                            kNextHandle, kNoPath, kNextHandle, kPathFound, kEdidFound, kClosed, kHook));
  EXPECT_EQ(PanelEdidOf(N()), kPanelEntry);
}

TEST_F(EdidDiscoveryTest, WithoutTheHandleArrayDiscoveryWaitsForTheNotification) {
  Create(PanelBoard(kPanelEdid)).GetFaults().FailAt("BS.LocateHandleBuffer", 1, EFI_OUT_OF_RESOURCES.Value);
  ASSERT_TRUE(N().LoadDriver().EntryReturned);
  EXPECT_THAT(DiscoveryCalls(), ElementsAre(kLocateAtStart + "EFI_OUT_OF_RESOURCES", kEventCreated, kRegistered));
}

// An error return unloads the image: the waiting notification must be gone
// with it, so a panel installed afterwards calls into nothing.
TEST_F(EdidDiscoveryTest, FailedEntryClosesTheWaitingNotification) {
  Create(PanelBoard({EdidInstance(IntegratedGpuOutputPath(0x80010400), kPanelEdid, false)}))
      .GetFaults()
      .FailAt("BS.CreateEventEx", 1, EFI_OUT_OF_RESOURCES.Value);
  const sim::BootOutcome Outcome = N().LoadDriver();
  ASSERT_TRUE(Outcome.EntryReturned);
  EXPECT_EQ(Outcome.EntryStatus, EFI_OUT_OF_RESOURCES);
  EXPECT_FALSE(WaitingForEdid());
  N().GetTrace().Clear();
  N().InstallEdidInstance(0);
  EXPECT_THAT(DiscoveryCalls(), ElementsAre("Platform.InstallEdidInstance(0h)"));
}

}  // namespace
