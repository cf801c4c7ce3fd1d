// The simulated machine's own behaviour, where a fault in it would let a
// driver bug pass.
#include "sim/machine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/debug_uart.h"

namespace {

using ::testing::ElementsAre;
using sim::Machine;

class MachineTest : public ::testing::Test {
 protected:
  sim::Trace trace_;
  sim::Violations violations_;
  sim::Faults faults_;
  Machine machine_{trace_, violations_, faults_};
};

TEST_F(MachineTest, CmosIndexDropsTheNmiMaskBitAndDataPortReachesTheSelectedByte) {
  // Set without a port access, so it leaves no trace entry; the last read finds it only if the
  // second index write moved the selection.
  machine_.SetCmos(0x10, 0x33);

  machine_.IoWrite(0x70, 1, 0xF2);  // NMI masked, index 72h
  machine_.IoWrite(0x71, 1, 0x5A);
  machine_.IoWrite(0x70, 1, 0x10);
  EXPECT_EQ(machine_.IoRead(0x71, 1), 0x33u);

  EXPECT_EQ(machine_.Cmos(0x72), 0x5A);
  // The trace keeps F2h as it was written; dropping bit 7 affects the selected index alone, F2h &
  // 7Fh = 72h.
  EXPECT_THAT(trace_.Entries(),
              ElementsAre("IO.Out8(70h, F2h)", "IO.Out8(71h, 5Ah)", "IO.Out8(70h, 10h)", "IO.In8(71h) -> 33h"));
  EXPECT_TRUE(violations_.Empty());
}

TEST_F(MachineTest, PciExpressWindowMapsBusDeviceFunctionAndOffset) {
  machine_.SetPciExpressWindow(0xE0000000, 256);
  // The bridge on bus 0 passes bus 1 on. Without it the function on bus 1 below would read all
  // ones.
  machine_.AddPciFunction({0, 1, 0}).SetBridge(0, 1, 1);
  machine_.AddPciFunction({0, 2, 0}).Set32(0x00, 0x591B8086);
  sim::PciFunction& Audio = machine_.AddPciFunction({1, 0, 1});
  Audio.Set32(0x2C, 0x12345678);

  // Device 2 lies at 2 << 15 = 10000h, and two bytes take the low half of 591B8086h, the vendor
  // ID.
  EXPECT_EQ(machine_.MmioRead(0xE0010000, 2), 0x8086u);
  EXPECT_EQ(machine_.MmioRead(0xE0000000 + (1 << 20) + (1 << 12) + 0x2C, 4), 0x12345678u);
  // Unlike CF8h, the window reaches the extended space above FFh.
  machine_.MmioWrite(0xE0000000 + (1 << 20) + (1 << 12) + 0x104, 2, 0xBEEF);
  // Absent function: all ones, and no violation.
  EXPECT_EQ(machine_.MmioRead(0xE0000000 + (255 << 20) + (31 << 15) + (7 << 12) + 0xFFC, 4), 0xFFFFFFFFu);

  EXPECT_EQ(Audio.Read(0x104, 2), 0xBEEFu);
  // Offset 104h cut to eight bits would be 04h, so that register has to be untouched.
  EXPECT_EQ(Audio.Read(0x004, 2), 0x0000u);
  EXPECT_THAT(trace_.Entries(), ElementsAre("MMIO.Read16(E0010000h) -> 8086h", "MMIO.Read32(E010102Ch) -> 12345678h",
                                            "MMIO.Write16(E0101104h, BEEFh)", "MMIO.Read32(EFFFFFFCh) -> FFFFFFFFh"));
  EXPECT_TRUE(violations_.Empty());
}

TEST_F(MachineTest, UnmodeledOrMalformedAccessIsAViolationAndReadsAllOnes) {
  machine_.SetPciExpressWindow(0xE0000000, 256);
  machine_.AddMmioRegion("a region", 0xFD000000, 0x1000);
  machine_.AddPciFunction({0, 0, 0});
  struct Case {
    std::function<uint32_t()> Read;
    uint32_t AllOnes;
    const char* Violation;
  };
  // Order matters: the CFCh read needs CONFIG_ADDRESS as the new machine holds it, with bit 31
  // clear, before the next case sets it. Ranges count to their last byte: a four-byte read at
  // FD000FFEh has two bytes in the region, which ends at FD000FFFh, and is refused whole, and
  // F0000000h is the first address after the window.
  const Case Cases[] = {
      {[&] { return machine_.IoRead(0x80, 1); }, 0xFF, "IO.In8(80h): port not modeled"},
      {[&] { return machine_.IoRead(0xCF8, 2); }, 0xFFFF, "IO.In16(CF8h): CONFIG_ADDRESS takes 32-bit accesses only"},
      {[&] { return machine_.IoRead(0xCFC, 4); }, 0xFFFFFFFF,
       "IO.In32(CFCh): CONFIG_DATA accessed with CONFIG_ADDRESS bit 31 clear"},
      {[&] {
         // With bit 31 set the earlier objection is gone, and what is left is that four bytes from
         // CFEh run past CFFh.
         machine_.SetCf8(0x80000000);
         return machine_.IoRead(0xCFE, 4);
       },
       0xFFFFFFFF, "IO.In32(CFEh): access crosses the configuration dword"},
      {[&] { return machine_.IoRead(0x70, 1); }, 0xFF, "IO.In8(70h): the CMOS index port is write-only"},
      {[&] { return machine_.IoRead(0x1808, 2); }, 0xFFFF, "IO.In16(1808h): port not modeled"},
      {[&] { return machine_.MmioRead(0xFD000FFE, 4); }, 0xFFFFFFFF, "MMIO.Read32(FD000FFEh): address not modeled"},
      {[&] { return machine_.MmioRead(0xF0000000, 2); }, 0xFFFF, "MMIO.Read16(F0000000h): address not modeled"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Violation);
    violations_.Clear();
    EXPECT_EQ(C.Read(), C.AllOnes);
    EXPECT_THAT(violations_.List(), ElementsAre(C.Violation));
  }

  violations_.Clear();
  machine_.SetCf8(0x80000000);
  machine_.IoWrite(0xCF8, 1, 0x00);
  machine_.IoWrite(0x80, 1, 0x55);
  machine_.MmioWrite(0xF0000000, 4, 0);
  // The refused byte write has not put its 0 in place of the address.
  EXPECT_EQ(machine_.Cf8(), 0x80000000u);
  EXPECT_THAT(violations_.List(), ElementsAre("IO.Out8(CF8h, 0h): CONFIG_ADDRESS takes 32-bit accesses only",
                                              "IO.Out8(80h, 55h): port not modeled",
                                              "MMIO.Write32(F0000000h, 0h): address not modeled"));
}

// Whatever would be mapped over an earlier claim is refused and left out, so
// that neither shadows the other: the earlier one keeps answering.
TEST_F(MachineTest, NothingIsMappedOverTheWindowARegionOrPortsAlreadyThere) {
  sim::DebugUart Uart(0x3F8, sim::DebugUartState::Working);
  const struct {
    const char* Name;
    std::function<void(Machine&)> Map;
    std::vector<std::string> Violations;
  } Cases[] = {
      {"a GPIO window in 256 MiB of PCI Express window from F0000000h",
       [](Machine& M) {
         M.SetPciExpressWindow(0xF0000000, 256);
         EXPECT_EQ(M.AddMmioRegion("the GPIO window", 0xFD000000, 16u << 20), nullptr);
         // FD000000h lies D000000h into the window, and at 1 MiB a bus that is bus D0h. The window
         // answers the read, so no unmodeled address is reported.
         EXPECT_EQ(M.MmioRead(0xFD000000, 4), 0xFFFFFFFFu);  // bus D0h, which nothing answers
       },
       {"board: the GPIO window FD000000h-FDFFFFFFh overlaps the PCI Express window F0000000h-FFFFFFFFh: not mapped"}},
      {"the window over a BAR0 window",
       [](Machine& M) {
         // 5Ah marks the region: had the window taken over, the read would give FFh.
         M.AddMmioRegion("a BAR0 window", 0xE8000000, 16u << 20)->Bytes[0] = 0x5A;
         M.SetPciExpressWindow(0xE0000000, 256);
         EXPECT_EQ(M.MmioRead(0xE8000000, 1), 0x5Au);
       },
       {"board: the PCI Express window E0000000h-EFFFFFFFh overlaps a BAR0 window E8000000h-E8FFFFFFh: not mapped"}},
      {"regions that share a byte, and one right after",
       [](Machine& M) {
         M.AddMmioRegion("a region", 0xC0000000, 0x1000);
         // Ends are inclusive: C0000FFFh is the region's last byte and collides, C0001000h is
         // free.
         EXPECT_EQ(M.AddMmioRegion("another", 0xC0000FFF, 8), nullptr);
         EXPECT_NE(M.AddMmioRegion("the next", 0xC0001000, 8), nullptr);
       },
       {"board: another C0000FFFh-C0001006h overlaps a region C0000000h-C0000FFFh: not mapped"}},
      {"a UART on the PM timer and on CONFIG_DATA",
       [&](Machine& M) {
         // A new machine already has its timer at 1808h. A partial overlap is enough to be
         // refused: 6Eh to 75h takes in 70h and 71h.
         EXPECT_FALSE(M.MapIoDevice("the UART", 0x1808, 8, &Uart));
         EXPECT_FALSE(M.MapIoDevice("the UART", 0xCF8, 8, &Uart));
         EXPECT_FALSE(M.MapIoDevice("the UART", 0x6E, 8, &Uart));
       },
       {"board: the UART 1808h-180Fh overlaps the ACPI PM timer 1808h-180Bh: not mapped",
        "board: the UART CF8h-CFFh overlaps the PCI configuration ports CF8h-CFFh: not mapped",
        "board: the UART 6Eh-75h overlaps the CMOS ports 70h-71h: not mapped"}},
      {"the PM timer moved onto the UART",
       [&](Machine& M) {
         EXPECT_TRUE(M.MapIoDevice("the UART", 0x3F8, 8, &Uart));
         // A refused move changes nothing, so the timer keeps 1808h, which the next read shows.
         // The accepted move to 608h is what gives the old ports up.
         M.SetPmTimer(0x3FC, 0x123456);
         M.IoRead(0x1808, 4);  // still the timer, counted and not traced
         EXPECT_EQ(M.PmTimerReads(), 1u);
         M.SetPmTimer(0x608, 0);  // its old ports are free again
         EXPECT_TRUE(M.MapIoDevice("the UART", 0x1808, 8, &Uart));
       },
       {"board: the ACPI PM timer 3FCh-3FFh overlaps the UART 3F8h-3FFh: not mapped"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    sim::Violations Violations;
    // A new machine with its own violation list per case, since a claim made in one would collide
    // in the next.
    Machine M(trace_, Violations, faults_);
    C.Map(M);
    EXPECT_THAT(Violations.List(), ::testing::ElementsAreArray(C.Violations));
  }
}

// Configuration space is reached two ways, and every rule of it holds for
// both: CF8h/CFCh (conventional space) and the PCI Express window.
enum class ConfigPath { kPorts, kWindow };
constexpr ConfigPath kConfigPaths[] = {ConfigPath::kPorts, ConfigPath::kWindow};
constexpr uint64_t kPciExpressBase = 0xE0000000;

const char* PathName(ConfigPath Path) { return Path == ConfigPath::kPorts ? "CF8h/CFCh" : "PCI Express window"; }

// Bit 31 enables the access. The low two bits of the offset are left out, as the data port carries
// them, and offsets above FFh do not fit. Device 3, function 0, offset 2Ch on bus 0 gives
// 8000182Ch.
uint32_t ConfigAddress(sim::PciLocation L, uint16_t Offset) {
  return 0x80000000u | L.Bus << 16 | L.Device << 11 | L.Function << 8 | (Offset & 0xFC);
}

// The offset has four more bits than CF8h gives it, so the other fields sit four places higher:
// device 3, offset 2Ch on bus 0 is E001802Ch.
uint64_t WindowAddress(sim::PciLocation L, uint16_t Offset) {
  return kPciExpressBase + (uint64_t{L.Bus} << 20 | L.Device << 15 | L.Function << 12 | Offset);
}

// Through the ports a read takes two accesses: the first selects the dword, the second reads at
// CFCh plus the offset's low two bits, so one byte at 2Fh comes from CFFh. There Offset and Width
// must stay within one dword, or the machine reports a crossing and returns all ones.
uint32_t ConfigRead(Machine& M, ConfigPath Path, sim::PciLocation L, uint16_t Offset, uint8_t Width) {
  if (Path == ConfigPath::kWindow) return M.MmioRead(WindowAddress(L, Offset), Width);
  M.IoWrite(Machine::kConfigAddressPort, 4, ConfigAddress(L, Offset));
  return M.IoRead(Machine::kConfigDataPort + (Offset & 3), Width);
}

// Value is not shifted: its lowest byte lands at Offset on either path.
void ConfigWrite(Machine& M, ConfigPath Path, sim::PciLocation L, uint16_t Offset, uint8_t Width, uint32_t Value) {
  if (Path == ConfigPath::kWindow) return M.MmioWrite(WindowAddress(L, Offset), Width, Value);
  M.IoWrite(Machine::kConfigAddressPort, 4, ConfigAddress(L, Offset));
  M.IoWrite(Machine::kConfigDataPort + (Offset & 3), Width, Value);
}

class PciConfigSpaceTest : public MachineTest {
 protected:
  PciConfigSpaceTest() { machine_.SetPciExpressWindow(kPciExpressBase, 256); }
};

// A write changes only what the header of the function's type lets it
// change, and a board's ReadOnly and Writable bytes override those rules.
// Hardware drops such a write silently: no violation.
TEST_F(PciConfigSpaceTest, WritesChangeOnlyWhatTheHeaderRulesAllow) {
  constexpr uint8_t kDevice = 0x00, kMultiFunctionDevice = 0x80, kBridge = 0x01;
  // Before and After are the whole dword at Dword; Offset, Width and Value describe the write,
  // which may cover part of it.
  struct Case {
    const char* Name;
    uint8_t HeaderType;
    uint16_t Dword;
    uint32_t Before;
    uint16_t Offset;
    uint8_t Width;
    uint32_t Value;
    uint32_t After;
    std::vector<uint16_t> ReadOnly = {}, Writable = {};
  };
  // Worked through: status 8110h written with 8000h loses bit 15, since a 1 clears it, and keeps
  // 0110h, while the command half takes 0006h. FEF0h written with FFFFh loses bits 15 to 11 and
  // becomes 06F0h. In the bridge's I/O window bytes, 01h written with F0h gives F1h: the high half
  // takes the write, the low half stays.
  const Case Cases[] = {
      {"vendor and device ID", kDevice, 0x00, 0x591B8086, 0x00, 4, 0x12345678, 0x591B8086},
      {"revision ID and class code", kDevice, 0x08, 0x03000002, 0x08, 4, 0x00000000, 0x03000002},
      {"cache line size and latency timer take writes, the header type none, BIST only its start bit",
       kMultiFunctionDevice, 0x0C, 0x00800000, 0x0C, 4, 0xFFFFFFFF, 0x4080FFFF},
      {"status error bits clear on 1 in a dword write with the command", kDevice, 0x04, 0x81100000, 0x04, 4,
       0x80000006, 0x01100006},
      {"status written with all ones keeps only its reporting bits", kDevice, 0x04, 0xFEF00000, 0x06, 2, 0xFFFF,
       0x06F00000},
      {"status written with zeros keeps its error bits", kDevice, 0x04, 0xF9000000, 0x06, 2, 0x0000, 0xF9000000},
      {"subsystem vendor ID and subsystem ID", kDevice, 0x2C, 0x12345678, 0x2C, 4, 0x222EFFFF, 0x12345678},
      {"one byte of the subsystem ID", kDevice, 0x2C, 0x12345678, 0x2F, 1, 0x22, 0x12345678},
      {"capabilities pointer", kDevice, 0x34, 0x00000040, 0x34, 1, 0x80, 0x00000040},
      {"interrupt line takes writes, interrupt pin, Min_Gnt and Max_Lat none", kDevice, 0x3C, 0x00000100, 0x3C, 4,
       0xFFFFFFFF, 0x000001FF},
      {"device-specific registers take writes", kDevice, 0x40, 0x00000000, 0x40, 4, 0x222EFFFF, 0x222EFFFF},
      {"extended space takes writes", kDevice, 0x104, 0x00000000, 0x104, 2, 0xBEEF, 0x0000BEEF},
      {"bridge status as a device's", kBridge, 0x04, 0x40100000, 0x06, 2, 0x4000, 0x00100000},
      {"bridge bus numbers take writes", kBridge, 0x18, 0x00010100, 0x18, 4, 0x40050500, 0x40050500},
      {"bridge secondary status clears on 1, I/O window capability bits stay", kBridge, 0x1C, 0x80000101, 0x1C, 4,
       0x8000F0F0, 0x0000F1F1},
      {"bridge 2Ch is the prefetchable base's upper half and takes writes", kBridge, 0x2C, 0x00000000, 0x2C, 4,
       0xFFFFFFFF, 0xFFFFFFFF},
      {"bridge interrupt pin none, bridge control takes writes", kBridge, 0x3C, 0x00000100, 0x3C, 4, 0xFFFFFFFF,
       0xFFFF01FF},
      {"a board's writable subsystem ID", kDevice, 0x2C, 0x00000000, 0x2C, 4, 0x222EFFFF, 0x222EFFFF, {},
       {0x2C, 0x2D, 0x2E, 0x2F}},
      {"a board's writable status byte takes writes as written", kDevice, 0x04, 0x80000000, 0x06, 2, 0x0100,
       0x01000000, {}, {0x07}},
      {"a board's read-only byte of a device-specific register", kDevice, 0x40, 0x11111111, 0x40, 4, 0x22222222,
       0x22112222, {0x42}},
  };
  constexpr sim::PciLocation kFunction{0, 3, 0};
  for (const Case& C : Cases) {
    for (const ConfigPath Path : kConfigPaths) {
      SCOPED_TRACE(std::string(C.Name) + " through " + PathName(Path));
      // CF8h has eight bits of offset, so the row for 104h runs through the window alone.
      if (Path == ConfigPath::kPorts && C.Dword > 0xFF) continue;
      sim::PciFunction& F = machine_.AddPciFunction(kFunction);
      // The same location serves all rows and both paths, so bytes and override flags of the last
      // run are wiped.
      F = sim::PciFunction{};
      // Set8 and Set32 store without the header rules, or IDs could not be set up. The type goes
      // first; the row for dword 0Ch then writes over it with the same 80h.
      F.Set8(0x0E, C.HeaderType);
      F.Set32(C.Dword, C.Before);
      for (uint16_t Offset : C.ReadOnly) F.ReadOnly[Offset] = true;
      for (uint16_t Offset : C.Writable) F.Writable[Offset] = true;

      ConfigWrite(machine_, Path, kFunction, C.Offset, C.Width, C.Value);

      // Read back along the path and from the function itself, so a read that hides a wrong byte
      // is noticed too.
      EXPECT_EQ(ConfigRead(machine_, Path, kFunction, C.Dword, 4), C.After);
      EXPECT_EQ(F.Read(C.Dword, 4), C.After);
      EXPECT_EQ(F.Read(0x0E, 1), C.HeaderType);
    }
  }
  EXPECT_TRUE(violations_.Empty());
}

// A function on a bus other than 0 answers only through a chain of bridges
// (type 1 headers) from bus 0, each with the bus between its secondary and
// subordinate bus numbers; elsewhere it reads all ones and loses writes.
TEST_F(PciConfigSpaceTest, BusesBehindBridgesAnswerOnlyWhereABridgeDecodesThem) {
  constexpr sim::PciLocation kOnBus1{1, 0, 0}, kOnBus2{2, 0, 0};
  struct Bridge {
    sim::PciLocation Location;
    uint8_t Secondary, Subordinate;
  };
  struct Case {
    const char* Name;
    std::vector<Bridge> Bridges;
    bool Bus1Answers, Bus2Answers;
  };
  // A bridge takes buses from Secondary to Subordinate. The secondary bus is reached directly, a
  // higher one only through another bridge there: 1 to 2 on the root port reaches bus 1, and bus 2
  // once the bridge on bus 1 takes it. From 1 to 0 there is no bus.
  const Case Cases[] = {
      {"no bridge", {}, false, false},
      {"the root port decodes bus 1", {{{0, 1, 0}, 1, 1}}, true, false},
      {"the root port passes bus 2 on, but no bridge on bus 1 takes it", {{{0, 1, 0}, 1, 2}}, true, false},
      {"the root port and a bridge on bus 1", {{{0, 1, 0}, 1, 2}, {{1, 1, 0}, 2, 2}}, true, true},
      {"a bridge on bus 1 that nothing reaches", {{{1, 1, 0}, 2, 2}}, false, false},
      {"a root port for bus 2 alone", {{{0, 28, 0}, 2, 2}}, false, true},
      {"subordinate below secondary", {{{0, 1, 0}, 1, 0}}, false, false},
  };
  for (const Case& C : Cases) {
    for (const ConfigPath Path : kConfigPaths) {
      SCOPED_TRACE(std::string(C.Name) + " through " + PathName(Path));
      // New for each row and path, or the bridges of the row before would still decode. Violations
      // go to the fixture's list, which is checked once at the end.
      Machine M(trace_, violations_, faults_);
      M.SetPciExpressWindow(kPciExpressBase, 256);
      for (const Bridge& B : C.Bridges) {
        M.AddPciFunction(B.Location).SetBridge(B.Location.Bus, B.Secondary, B.Subordinate);
      }
      M.AddPciFunction(kOnBus1).Set32(0x00, 0x1C8D10DE);
      M.AddPciFunction(kOnBus2).Set32(0x00, 0x11111234);

      EXPECT_EQ(ConfigRead(M, Path, kOnBus1, 0x00, 4), C.Bus1Answers ? 0x1C8D10DEu : 0xFFFFFFFFu);
      EXPECT_EQ(ConfigRead(M, Path, kOnBus2, 0x02, 2), C.Bus2Answers ? 0x1111u : 0xFFFFu);
      ConfigWrite(M, Path, kOnBus1, 0x40, 4, 0x222EFFFF);
      ConfigWrite(M, Path, kOnBus2, 0x40, 4, 0x222EFFFF);
      // FindPciFunction goes round the bridges, so a lost write shows as the 0 still stored.
      EXPECT_EQ(M.FindPciFunction(kOnBus1)->Read(0x40, 4), C.Bus1Answers ? 0x222EFFFFu : 0u);
      EXPECT_EQ(M.FindPciFunction(kOnBus2)->Read(0x40, 4), C.Bus2Answers ? 0x222EFFFFu : 0u);
    }
  }
  EXPECT_TRUE(violations_.Empty());
}

// Bus numbers in a header of type 0 decode nothing; and a bridge decodes by
// the numbers it holds now, so reprogramming it moves the buses it answers
// for at once.
TEST_F(PciConfigSpaceTest, BridgeDecodesByItsTypeAndItsCurrentBusNumbers) {
  constexpr sim::PciLocation kRootPort{0, 1, 0}, kGpu{1, 0, 0};
  sim::PciFunction& Root = machine_.AddPciFunction(kRootPort);
  // Bytes from 18h up: primary 0, secondary 1, subordinate 1.
  Root.Set32(0x18, 0x00010100);
  machine_.AddPciFunction(kGpu).Set32(0x00, 0x1C8D10DE);
  for (const ConfigPath Path : kConfigPaths) {
    SCOPED_TRACE(PathName(Path));
    // The bus numbers stay in place; the type alone changes. The loop ends with both restored to a
    // working bridge, so the second path starts from the same numbers.
    Root.Set8(0x0E, 0x00);
    EXPECT_EQ(ConfigRead(machine_, Path, kGpu, 0x00, 4), 0xFFFFFFFFu);
    Root.Set8(0x0E, 0x81);  // a bridge, multi-function
    EXPECT_EQ(ConfigRead(machine_, Path, kGpu, 0x00, 4), 0x1C8D10DEu);

    ConfigWrite(machine_, Path, kRootPort, 0x1A, 1, 0x00);
    EXPECT_EQ(ConfigRead(machine_, Path, kGpu, 0x00, 4), 0xFFFFFFFFu);
    // Two bytes at once from 19h: secondary and subordinate are both 1 again, after a subordinate
    // of 0 had left the range empty.
    ConfigWrite(machine_, Path, kRootPort, 0x19, 2, 0x0101);
    EXPECT_EQ(ConfigRead(machine_, Path, kGpu, 0x00, 4), 0x1C8D10DEu);
  }
  EXPECT_TRUE(violations_.Empty());
}

TEST_F(MachineTest, AccessesAdvanceOneClockThatDrivesTscAndPmTimer) {
  machine_.SetPmTimer(0x1808, 0xFFFFF0);
  machine_.SetTscFrequency(2'400'000'000);

  // Each access samples the clock before taking its time.
  EXPECT_EQ(machine_.IoRead(0x1808, 4), 0xFFFFF0u);
  // Taken after one port access; reading the TSC itself costs no time, which is why the sum below
  // has no term for it.
  EXPECT_EQ(machine_.ReadTimeStampCounter(), 1'200u);  // 500 ns at 2.4 GHz
  machine_.Pause();
  machine_.AddMmioRegion("a region", 0xFD000000, 4);
  machine_.MmioRead(0xFD000000, 4);
  EXPECT_EQ(machine_.NowPs(), Machine::kIoAccessPs + Machine::kPausePs + Machine::kMmioAccessPs);

  // One second wraps the 24-bit counter; an hour of TSC ticks overflows a
  // 64-bit product of picoseconds and hertz.
  constexpr uint64_t kSecondPs = 1'000'000'000'000;
  // FFFFF0h + 369E99h passes 1000000h and leaves 369E89h.
  EXPECT_EQ(machine_.PmTimerAt(kSecondPs), (0xFFFFF0u + 3579545u) & 0xFFFFFFu);
  EXPECT_EQ(machine_.PmTimerAt(kSecondPs / 1000), 0x000DEBu);  // 3579 ticks after FFFFF0h
  EXPECT_EQ(machine_.TscAt(3600 * kSecondPs), 3600ull * 2'400'000'000);

  EXPECT_EQ(machine_.PmTimerReads(), 1u);
  EXPECT_EQ(machine_.TscReads(), 1u);
  EXPECT_EQ(machine_.Pauses(), 1u);
  // Timer, TSC and Pause are counted but not traced; the MMIO read is the one entry.
  EXPECT_THAT(trace_.Entries(), ElementsAre("MMIO.Read32(FD000000h) -> 0h"));
}

// A port that does not decode or a stopped timer: one value however far the
// clock runs, still counted and injectable under the port's name, wherever
// the timer sits.
TEST_F(MachineTest, StuckPmTimerReadsItsValueWhileTheClockRuns) {
  machine_.SetPmTimer(0x608, 0x123456);
  // All 32 bits come back, not cut to the timer's 24.
  machine_.SetPmTimerStuck(0xFFFFFFFF);
  // The third read from here, under the name with the port the timer was moved to.
  faults_.FailAt("IO.In32(608h)", 3, 0xDFC);

  EXPECT_EQ(machine_.IoRead(0x608, 4), 0xFFFFFFFFu);
  machine_.Advance(1'000'000'000'000);
  EXPECT_EQ(machine_.IoRead(0x608, 4), 0xFFFFFFFFu);
  EXPECT_EQ(machine_.IoRead(0x608, 4), 0xDFCu);

  EXPECT_EQ(machine_.PmTimerReads(), 3u);
  EXPECT_THAT(trace_.Entries(), ElementsAre());
  EXPECT_TRUE(violations_.Empty());

  sim::Board B;
  std::string Error;
  ASSERT_TRUE(sim::ParseBoard(R"({ "cpu": { "pm_timer_stuck": "0xFFFFFFFF" } })", &B, &Error)) << Error;
  EXPECT_EQ(B.PmTimerStuck, 0xFFFFFFFFu);
}

// The PM timer's name is looked up once per machine; clearing the faults
// between boots must still count its reads anew and find a new plan, with
// other names counted in between.
TEST_F(MachineTest, PmTimerFaultsCountAnewAfterClear) {
  machine_.SetPmTimer(0x1808, 0x100);
  // With the timer stuck, a value other than 100h can come from a fault plan alone and not from
  // the clock.
  machine_.SetPmTimerStuck(0x100);
  faults_.FailAt("IO.In32(1808h)", 2, 0x200);
  EXPECT_EQ(machine_.IoRead(0x1808, 4), 0x100u);
  EXPECT_EQ(machine_.IoRead(0x1808, 4), 0x200u);

  faults_.Clear();
  EXPECT_EQ(faults_.Calls("IO.In32(1808h)"), 0u);
  // Two reads were made before Clear. Had their count survived, the first read below would be the
  // third and return 300h too early.
  faults_.FailAt("IO.In32(1808h)", 3, 0x300);
  machine_.SetCf8(0x80000818);
  EXPECT_EQ(machine_.IoRead(0x1808, 4), 0x100u);
  // Counts under its own name, so it does not bring the timer's third read nearer.
  EXPECT_EQ(machine_.IoRead(0xCF8, 4), 0x80000818u);
  EXPECT_EQ(machine_.IoRead(0x1808, 4), 0x100u);
  EXPECT_EQ(machine_.IoRead(0x1808, 4), 0x300u);
  EXPECT_EQ(faults_.Calls("IO.In32(1808h)"), 3u);
  EXPECT_EQ(faults_.Calls("IO.In32(CF8h)"), 1u);
}

TEST_F(MachineTest, InjectedReadReplacesTheValueUnderItsTraceName) {
  machine_.SetCf8(0x80000818);
  // Calls count from 1: the first read returns the register, the second the injected value, and
  // the trace shows what the reader got.
  faults_.FailAt("IO.In32(CF8h)", 2, 0x1234);

  EXPECT_EQ(machine_.IoRead(0xCF8, 4), 0x80000818u);
  EXPECT_EQ(machine_.IoRead(0xCF8, 4), 0x1234u);

  EXPECT_THAT(trace_.Entries(), ElementsAre("IO.In32(CF8h) -> 80000818h", "IO.In32(CF8h) -> 1234h"));
}

}  // namespace
