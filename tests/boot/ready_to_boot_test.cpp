// The ready-to-boot PCI fix-ups on the simulated notebook: the command and
// subsystem ID writes through CF8h/CFCh, DgpuDeviceId, the discrete GPU's
// decoding by topology, and the register at BAR0 + 88488h.
#include <string>
#include <vector>

#include "core/setup_variables.h"
#include "hw/board_profile.h"
#include "tests/boot/pci_config_writes.h"
#include "tests/notebook_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using sim::Board;
using sim::DefaultBoard;

constexpr sim::PciLocation kIgd{0, 2, 0};
constexpr sim::PciLocation kPegPort{0, 1, 0};
constexpr sim::PciLocation kDgpu{1, 0, 0};
constexpr sim::PciLocation kDgpuAudio{1, 0, 1};

// The subsystem ID of the build, as the trace shows it; a product line's
// build gives another vendor ID than the placeholder.
const std::string kSubsystemId = sim::Hex(board::kDgpuSubsystemId);

// The accesses of the handler's port-based configuration work, without the
// CONFIG_ADDRESS save and restore around each.
const std::vector<std::string> kPciPortWork = {"IO.Out32(CF8h, 8", "IO.In32(CFC", "IO.In16(CFC", "IO.In8(CF",
                                               "IO.Out16(CF",     "IO.Out32(CFC", "MMIO."};

void SetConfig16(Board& B, sim::PciLocation Location, uint16_t Offset, uint16_t Value) {
  for (auto& F : B.Pci) {
    if (!(F.Location < Location) && !(Location < F.Location)) {
      F.Config[Offset] = Value & 0xFF;
      F.Config[Offset + 1] = Value >> 8;
      return;
    }
  }
  FAIL() << "no such function";
}

void SetConfig32(Board& B, sim::PciLocation Location, uint16_t Offset, uint32_t Value) {
  SetConfig16(B, Location, Offset, Value & 0xFFFF);
  SetConfig16(B, Location, Offset + 2, Value >> 16);
}

// The default board with the discrete GPU's command register holding I/O
// space and bus master enabled, memory space off.
Board BoardWithDgpuCommand() {
  Board B = DefaultBoard();
  SetConfig16(B, kDgpu, 0x04, 0x0405);
  return B;
}

class ReadyToBootTest : public test::NotebookTest {
 protected:
  // Boots B, then signals ready-to-boot with a fresh trace.
  void BootToReadyToBoot(const Board& B) {
    ASSERT_TRUE(Boot(B).EntryReturned);
    N().GetTrace().Clear();
    N().SignalReadyToBoot();
  }
  uint16_t Command(sim::PciLocation L) { return N().GetMachine().FindPciFunction(L)->Read(0x04, 2); }
  uint32_t DgpuDeviceId() { return N().NvsArea()->DgpuDeviceId; }
  uint32_t InitialDgpuDeviceId() {
    uint32_t Value = 0;
    for (int i = 0; i < 4; ++i) Value |= uint32_t(N().NvsRegion().Initial(0x81C + i)) << (8 * i);
    return Value;
  }
};

TEST_F(ReadyToBootTest, BothGpusMakeTheseAccessesInThisOrder) {
  BootToReadyToBoot(BoardWithDgpuCommand());
  EXPECT_THAT(Calls({"BS.CloseEvent"}), ElementsAre("BS.CloseEvent() -> EFI_SUCCESS"));
  EXPECT_EQ(N().GetTrace().Filter({"BS.", "IO.", "MMIO.", "EcAccessProtocol."}).front(),
            "BS.CloseEvent() -> EFI_SUCCESS");
  EXPECT_THAT(Calls(kPciPortWork),
              ElementsAre("IO.Out32(CF8h, 8000FB04h)", "IO.Out16(CFCh, 6h)",  // HD Audio 0:31.3
                          "IO.Out32(CF8h, 8000FE04h)", "IO.Out16(CFCh, 6h)",  // GbE 0:31.6
                          "IO.Out32(CF8h, 8001002Ch)", "IO.In32(CFCh) -> 0h",
                          "IO.Out32(CF8h, 80010040h)", "IO.Out32(CFCh, " + kSubsystemId + ")",
                          "IO.Out32(CF8h, 8001012Ch)", "IO.In32(CFCh) -> 0h",
                          "IO.Out32(CF8h, 80010140h)", "IO.Out32(CFCh, " + kSubsystemId + ")",
                          "IO.Out32(CF8h, 80000818h)", "IO.In8(CFDh) -> 1h",
                          "IO.Out32(CF8h, 80010000h)", "IO.In32(CFCh) -> 1C8D10DEh",
                          "IO.Out32(CF8h, 80010004h)", "IO.In16(CFCh) -> 405h",
                          "IO.Out32(CF8h, 80010004h)", "IO.Out16(CFCh, 407h)",
                          "IO.Out32(CF8h, 80010010h)", "IO.In32(CFCh) -> C0000000h",
                          "MMIO.Read32(C0088488h) -> A000C01h", "MMIO.Write32(C0088488h, 8000C01h)",
                          "IO.Out32(CF8h, 80010004h)", "IO.Out16(CFCh, 404h)"));
  EXPECT_EQ(DgpuDeviceId(), 0x1C8D10DEu);
  // The command as first read, I/O and memory decoding off; not the value
  // of the temporary memory enable.
  EXPECT_EQ(Command(kDgpu), 0x0404);
  EXPECT_EQ(Command({0, 31, 3}), 0x0006);
  EXPECT_EQ(Command({0, 31, 6}), 0x0006);
  // Then the battery check and the VGA I/O scan, in this order.
  EXPECT_THAT(Calls({"EcAccessProtocol.", "BS.LocateHandleBuffer"}),
              ElementsAre("EcAccessProtocol.Read(38h) -> 80h", "EcAccessProtocol.Read(D1h) -> 0h",
                          "EcAccessProtocol.Read(39h) -> 0h",
                          "BS.LocateHandleBuffer(ByProtocol, EFI_PCI_IO_PROTOCOL) -> EFI_SUCCESS 8h handles"));
}

// The firmware refuses the close, so the event stays in the group, and the
// boot manager signals ready-to-boot again for the next boot option: the
// fix-ups, the battery check and the VGA I/O scan have run once already.
TEST_F(ReadyToBootTest, RefusedCloseStillLeavesASecondSignalWithoutWork) {
  ASSERT_TRUE(Boot(DefaultBoard()).EntryReturned);
  N().GetFaults().FailFrom("BS.CloseEvent", N().GetFaults().Calls("BS.CloseEvent") + 1, EFI_DEVICE_ERROR.Value);
  N().GetTrace().Clear();
  N().SignalReadyToBoot();
  EXPECT_THAT(Calls({"BS.CloseEvent", "BS.LocateHandleBuffer"}),
              ElementsAre("BS.CloseEvent() -> EFI_DEVICE_ERROR",
                          "BS.LocateHandleBuffer(ByProtocol, EFI_PCI_IO_PROTOCOL) -> EFI_SUCCESS 8h handles"));

  N().GetTrace().Clear();
  N().SignalReadyToBoot();
  EXPECT_THAT(N().GetTrace().Entries(),
              ElementsAre("Platform.SignalReadyToBoot", "BS.CloseEvent() -> EFI_DEVICE_ERROR"));
}

// The panel's EDID instance and the OpRegion arrive after the entry, so the
// panel and the deferred OpRegion notifications have both run and closed
// their events before the boot manager signals ready-to-boot: the handler
// still does all of its work.
TEST_F(ReadyToBootTest, WorkRunsAfterTheLatePanelAndOpRegionNotifications) {
  Board B = DefaultBoard();
  B.Display.EdidInstances[1].AtStart = false;
  B.Display.IgdOpRegion.Protocol = sim::Presence::Later;
  B.Display.PlatformConfigProtocol = sim::Presence::Later;
  ASSERT_TRUE(Boot(B).EntryReturned);
  N().GetTrace().Clear();
  N().RunLaterEvents();
  ASSERT_THAT(Calls({"Platform.", "BS.CloseEvent"}),
              ElementsAre("Platform.InstallEdidInstance(1h)", "BS.CloseEvent() -> EFI_SUCCESS",
                          "Platform.InstallIgdOpRegion", "Platform.InstallPlatformConfigProtocol",
                          "BS.CloseEvent() -> EFI_SUCCESS"));
  N().GetTrace().Clear();
  N().SignalReadyToBoot();
  EXPECT_THAT(test::PciConfigWrites(N().GetTrace().Entries()),
              ElementsAre("0:31.3 04h <- 6h", "0:31.6 04h <- 6h", "1:0.0 40h <- " + kSubsystemId,
                          "1:0.1 40h <- " + kSubsystemId, "1:0.0 04h <- 2h", "1:0.0 04h <- 0h"));
  EXPECT_EQ(DgpuDeviceId(), 0x1C8D10DEu);
  EXPECT_THAT(Calls({"EcAccessProtocol.", "BS.LocateHandleBuffer"}),
              ElementsAre("EcAccessProtocol.Read(38h) -> 80h", "EcAccessProtocol.Read(D1h) -> 0h",
                          "EcAccessProtocol.Read(39h) -> 0h",
                          "BS.LocateHandleBuffer(ByProtocol, EFI_PCI_IO_PROTOCOL) -> EFI_SUCCESS 8h handles"));
}

// GraphicsMode decides: bit 1 (discrete GPU) the subsystem IDs and
// DgpuDeviceId, bits 0 and 1 together the both-GPUs sequence.
struct TopologyCase {
  const char* Name;
  uint8_t Switchable;
  bool IgdPresent, PegPresent;
  std::vector<std::string> ConfigWrites;
  bool DgpuDeviceIdWritten;
  uint16_t DgpuCommandAfter;
};

class ReadyToBootTopologyTest : public ReadyToBootTest, public ::testing::WithParamInterface<TopologyCase> {};

TEST_P(ReadyToBootTopologyTest, WritesTheseRegisters) {
  const TopologyCase& C = GetParam();
  Board B = BoardWithDgpuCommand();
  B.SwitchableGraphics = C.Switchable;
  test::SetVariableByte(B, u"ZorvikConfig", kZorvikConfigSwitchableState, C.Switchable);
  if (!C.IgdPresent) sim::RemovePci(B, kIgd);
  if (!C.PegPresent) sim::RemovePci(B, kPegPort);
  BootToReadyToBoot(B);
  EXPECT_THAT(test::PciConfigWrites(N().GetTrace().Entries()), ElementsAreArray(C.ConfigWrites));
  EXPECT_THAT(Calls({"MMIO."}), IsEmpty());
  EXPECT_EQ(Command(kDgpu), C.DgpuCommandAfter);
  EXPECT_EQ(DgpuDeviceId(), C.DgpuDeviceIdWritten ? 0x1C8D10DEu : InitialDgpuDeviceId());
}

INSTANTIATE_TEST_SUITE_P(
    GraphicsMode, ReadyToBootTopologyTest,
    ::testing::Values(
        TopologyCase{"NotSwitchable01h", 0, true, true,
                     {"0:31.3 04h <- 6h", "0:31.6 04h <- 6h", "1:0.0 04h <- 407h"}, false, 0x0407},
        // Without the root port nothing decodes bus 1: the GPU's command
        // register reads all ones and keeps its value.
        TopologyCase{"PegAbsent11h", 1, true, false,
                     {"0:31.3 04h <- 6h", "0:31.6 04h <- 6h", "1:0.0 04h <- FFFFh"}, false, 0x0405},
        TopologyCase{"DiscreteOnly12h",
                     1,
                     false,
                     true,
                     {"0:31.3 04h <- 6h", "0:31.6 04h <- 6h", "1:0.0 40h <- " + kSubsystemId,
                      "1:0.1 40h <- " + kSubsystemId, "1:0.0 04h <- 407h"},
                     true,
                     0x0407}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Each function is judged on its own: one that already reports the
// subsystem ID is not written; one that reports the vendor with another
// subsystem, or another vendor, is.
TEST_F(ReadyToBootTest, SubsystemIdIsWrittenOnlyWhereItDiffers) {
  const struct {
    uint32_t Function0, Function1;
    std::vector<std::string> Writes;
  } kCases[] = {
      {board::kDgpuSubsystemId, board::kDgpuSubsystemId, {}},
      {board::kDgpuSubsystemId, 0x12345678, {"1:0.1 40h <- " + kSubsystemId}},
      {board::kDgpuSubsystemId ^ 0x00010000, board::kDgpuSubsystemId, {"1:0.0 40h <- " + kSubsystemId}},
      {board::kDgpuSubsystemId ^ 0x00000001, board::kDgpuSubsystemId, {"1:0.0 40h <- " + kSubsystemId}},
  };
  for (const auto& C : kCases) {
    Board B = DefaultBoard();
    SetConfig32(B, kDgpu, 0x2C, C.Function0);
    SetConfig32(B, kDgpuAudio, 0x2C, C.Function1);
    BootToReadyToBoot(B);
    std::vector<std::string> Writes;
    for (const std::string& W : test::PciConfigWrites(N().GetTrace().Entries())) {
      if (W.find(" 40h <- ") != std::string::npos) Writes.push_back(W);
    }
    EXPECT_EQ(Writes, C.Writes) << std::hex << C.Function0 << " " << C.Function1;
  }
}

// The register lies in BAR0's memory window only when BAR0 maps memory
// below 4 GiB; its flag bits are no part of the address. Anything else
// would point the read-modify-write at memory that is not the GPU's.
struct Bar0Case {
  const char* Name;
  uint32_t Bar0, Bar1;
  std::vector<std::string> Accesses;
};

class DgpuBar0Test : public ReadyToBootTest, public ::testing::WithParamInterface<Bar0Case> {};

TEST_P(DgpuBar0Test, RegisterIsClearedOnlyInsideTheWindow) {
  const Bar0Case& C = GetParam();
  Board B = BoardWithDgpuCommand();
  SetConfig32(B, kDgpu, 0x10, C.Bar0);
  SetConfig32(B, kDgpu, 0x14, C.Bar1);
  BootToReadyToBoot(B);
  EXPECT_THAT(Calls({"IO.Out32(CF8h, 8001001", "IO.In32(CFC", "MMIO."}), ElementsAreArray(C.Accesses));
  EXPECT_EQ(Command(kDgpu), 0x0404);
}

INSTANTIATE_TEST_SUITE_P(
    Bars, DgpuBar0Test,
    ::testing::Values(
        Bar0Case{"Memory32",
                 0xC0000000,
                 0,
                 {"IO.In32(CFCh) -> 0h", "IO.In32(CFCh) -> 0h", "IO.In32(CFCh) -> 1C8D10DEh",
                  "IO.Out32(CF8h, 80010010h)", "IO.In32(CFCh) -> C0000000h", "MMIO.Read32(C0088488h) -> A000C01h",
                  "MMIO.Write32(C0088488h, 8000C01h)"}},
        Bar0Case{"Memory64PrefetchableBelow4GiB",
                 0xC000000C,
                 0,
                 {"IO.In32(CFCh) -> 0h", "IO.In32(CFCh) -> 0h", "IO.In32(CFCh) -> 1C8D10DEh",
                  "IO.Out32(CF8h, 80010010h)", "IO.In32(CFCh) -> C000000Ch", "IO.Out32(CF8h, 80010014h)",
                  "IO.In32(CFCh) -> 0h", "MMIO.Read32(C0088488h) -> A000C01h", "MMIO.Write32(C0088488h, 8000C01h)"}},
        Bar0Case{"Memory64Above4GiB",
                 0xC0000004,
                 0x1,
                 {"IO.In32(CFCh) -> 0h", "IO.In32(CFCh) -> 0h", "IO.In32(CFCh) -> 1C8D10DEh",
                  "IO.Out32(CF8h, 80010010h)", "IO.In32(CFCh) -> C0000004h", "IO.Out32(CF8h, 80010014h)",
                  "IO.In32(CFCh) -> 1h"}},
        Bar0Case{"Unassigned",
                 0x00000000,
                 0,
                 {"IO.In32(CFCh) -> 0h", "IO.In32(CFCh) -> 0h", "IO.In32(CFCh) -> 1C8D10DEh",
                  "IO.Out32(CF8h, 80010010h)", "IO.In32(CFCh) -> 0h"}},
        Bar0Case{"IoSpace",
                 0x0000E001,
                 0,
                 {"IO.In32(CFCh) -> 0h", "IO.In32(CFCh) -> 0h", "IO.In32(CFCh) -> 1C8D10DEh",
                  "IO.Out32(CF8h, 80010010h)", "IO.In32(CFCh) -> E001h"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The PEG root port answers but the GPU behind it does not (powered off):
// every read of it is all ones, BAR0 included. The commands are still
// written, to no effect, and no memory is touched.
TEST_F(ReadyToBootTest, GpuThatDoesNotAnswerGetsNoMemoryAccess) {
  Board B = DefaultBoard();
  sim::RemovePci(B, kDgpu);
  sim::RemovePci(B, kDgpuAudio);
  BootToReadyToBoot(B);
  EXPECT_THAT(Calls({"MMIO."}), IsEmpty());
  EXPECT_EQ(DgpuDeviceId(), 0xFFFFFFFFu);
  EXPECT_THAT(test::PciConfigWrites(N().GetTrace().Entries()),
              ElementsAre("0:31.3 04h <- 6h", "0:31.6 04h <- 6h", "1:0.0 40h <- " + kSubsystemId,
                          "1:0.1 40h <- " + kSubsystemId, "1:0.0 04h <- FFFFh", "1:0.0 04h <- FFFCh"));
}

// The discrete GPU's identity is read on the bus the PEG root port names.
TEST_F(ReadyToBootTest, DgpuDeviceIdComesFromThePegSecondaryBus) {
  Board B = DefaultBoard();
  SetConfig16(B, kPegPort, 0x19, 0x0505);  // secondary and subordinate bus 5
  sim::AddPciId(B, {5, 0, 0}, 0x1F9910DE);
  BootToReadyToBoot(B);
  EXPECT_EQ(DgpuDeviceId(), 0x1F9910DEu);
  EXPECT_THAT(Calls({"IO.Out32(CF8h, 8005"}), ElementsAre("IO.Out32(CF8h, 80050000h)"));
}

}  // namespace
