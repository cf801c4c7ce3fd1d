// PCI configuration access through CF8h/CFCh on the simulated machine.
#include "hw/pci_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using hw::PciAddress;
using sim::Hex;

// Bit 9 of the flags register is the interrupt flag (200h); bit 1 always reads as one on x86,
// which gives 202h and 002h.
constexpr uint64_t kFlagsInterruptsOn = 0x202;
constexpr uint64_t kFlagsInterruptsOff = 0x002;
// What some interrupted code could have left in CONFIG_ADDRESS: 0:31.0, 0A0h.
constexpr uint32_t kOtherConfigAddress = 0x8000F8A0;

class PciConfigTest : public ::testing::Test {
 protected:
  // Bus 1 answers through a root port of its own, so that what a test puts
  // in the registers of 0:1.0 cannot change which buses answer.
  PciConfigTest() {
    // Device 28 is a bridge with primary bus 0, secondary bus 1 and subordinate bus 1.
    machine_.AddPciFunction({0, 28, 0}).SetBridge(0, 1, 1);
    hw::AttachHostBus(&machine_);
  }
  // The access routines reach the machine through this global attachment. It must be cleared
  // before the members are destroyed, or it would point at a machine that is gone.
  ~PciConfigTest() override { hw::AttachHostBus(nullptr); }
  // Runs after each test body, so an access the simulation objects to fails the test even when all
  // values match.
  void TearDown() override { EXPECT_THAT(violations_.List(), ElementsAre()); }

  // The frame every routine puts around its data access.
  static std::vector<std::string> ConfigAccessTrace(uint64_t Flags, uint32_t Saved, uint32_t ConfigAddress,
                                                    const std::string& DataAccess) {
    // The order matters: interrupts go off before CF8h is saved, and its old value is back before
    // they may come on again, so an interrupt handler cannot disturb the address between selection
    // and data access. The last step depends on the saved flags, so a caller that had interrupts
    // off gets Cli and not Sti.
    return {"CPU.ReadFlags -> " + Hex(Flags),
            "CPU.Cli",
            "IO.In32(CF8h) -> " + Hex(Saved),
            "IO.Out32(CF8h, " + Hex(ConfigAddress) + ")",
            DataAccess,
            "IO.Out32(CF8h, " + Hex(Saved) + ")",
            Flags == kFlagsInterruptsOn ? "CPU.Sti" : "CPU.Cli"};
  }

  // The machine holds references to the three members before it, so it has to stay declared last:
  // members are built in this order and destroyed in reverse.
  sim::Trace trace_;
  sim::Violations violations_;
  sim::Faults faults_;
  sim::Machine machine_{trace_, violations_, faults_};
};

// 0:1.0 register 19h becomes 80000000h + (1 shl 11) + 18h = 80000818h. CONFIG_ADDRESS selects
// whole dwords, so the low two register bits, here 1, move to the data port: CFCh + 1 = CFDh.
TEST_F(PciConfigTest, ReadSelectsTheRegisterWithInterruptsOffAndPutsEverythingBack) {
  machine_.AddPciFunction({0, 1, 0}).Set8(0x19, 0x02);

  EXPECT_EQ(hw::PciConfigRead8(PciAddress(0, 1, 0, 0x19)), 0x02);

  EXPECT_THAT(trace_.Entries(), ElementsAre("CPU.ReadFlags -> 202h", "CPU.Cli", "IO.In32(CF8h) -> 0h",
                                            "IO.Out32(CF8h, 80000818h)", "IO.In8(CFDh) -> 2h", "IO.Out32(CF8h, 0h)",
                                            "CPU.Sti"));
}

// Starting from a nonzero CONFIG_ADDRESS shows that the caller's value is put back, and not just
// zero. The selected address is 80000000h + (31 shl 11) + (3 shl 8) + 04h = 8000FB04h.
TEST_F(PciConfigTest, WriteWithInterruptsOffLeavesThemOffAndRestoresTheCallersAddress) {
  sim::PciFunction& Lpc = machine_.AddPciFunction({0, 31, 3});
  machine_.SetInterruptsEnabledDirect(false);
  machine_.SetCf8(kOtherConfigAddress);

  EXPECT_EQ(hw::PciConfigWrite16(PciAddress(0, 31, 3, 0x04), 0x0006), 0x0006);

  EXPECT_THAT(trace_.Entries(), ElementsAre("CPU.ReadFlags -> 2h", "CPU.Cli", "IO.In32(CF8h) -> 8000F8A0h",
                                            "IO.Out32(CF8h, 8000FB04h)", "IO.Out16(CFCh, 6h)",
                                            "IO.Out32(CF8h, 8000F8A0h)", "CPU.Cli"));
  EXPECT_EQ(Lpc.Read(0x04, 2), 0x0006u);
  EXPECT_FALSE(machine_.InterruptsEnabled());
  EXPECT_EQ(machine_.Cf8(), kOtherConfigAddress);
}

TEST_F(PciConfigTest, EveryRoutineAccessesItsPortAndWidthAndRestoresTheCallersState) {
  struct Case {
    const char* Name;
    // Wrapped in a function so that the access happens inside the loop, after the trace, the
    // interrupt flag and CF8h have been set up for the case.
    std::function<uint32_t()> Call;
    uint32_t ConfigAddress;
    std::string DataAccess;
    uint32_t Result;
  };
  const std::vector<Case> Cases = {
      {"Read8 1Dh", [] { return hw::PciConfigRead8(PciAddress(0, 1, 0, 0x1D)); }, 0x8000081C, "IO.In8(CFDh) -> 22h",
       0x22},
      {"Read16 1Eh", [] { return hw::PciConfigRead16(PciAddress(0, 1, 0, 0x1E)); }, 0x8000081C,
       "IO.In16(CFEh) -> 4433h", 0x4433},
      {"Read32 1Ch", [] { return hw::PciConfigRead32(PciAddress(0, 1, 0, 0x1C)); }, 0x8000081C,
       "IO.In32(CFCh) -> 44332211h", 0x44332211},
      {"Write16 22h", [] { return hw::PciConfigWrite16(PciAddress(0, 1, 0, 0x22), 0xBEEF); }, 0x80000820,
       "IO.Out16(CFEh, BEEFh)", 0xBEEF},
      {"Write32 24h", [] { return hw::PciConfigWrite32(PciAddress(0, 1, 0, 0x24), 0xCAFEF00D); }, 0x80000824,
       "IO.Out32(CFCh, CAFEF00Dh)", 0xCAFEF00D},
  };
  sim::PciFunction& Root = machine_.AddPciFunction({0, 1, 0});
  // Stored low byte first, so 1Dh holds 22h and the word at 1Eh is 4433h. The write cases use 22h
  // and 24h, which leaves these bytes intact for the second pass.
  Root.Set32(0x1C, 0x44332211);
  for (const bool InterruptsOn : {true, false}) {
    for (const Case& C : Cases) {
      SCOPED_TRACE(std::string(C.Name) + (InterruptsOn ? ", interrupts on" : ", interrupts off"));
      trace_.Clear();
      machine_.SetInterruptsEnabledDirect(InterruptsOn);
      machine_.SetCf8(kOtherConfigAddress);

      EXPECT_EQ(C.Call(), C.Result);

      const uint64_t Flags = InterruptsOn ? kFlagsInterruptsOn : kFlagsInterruptsOff;
      EXPECT_THAT(trace_.Entries(),
                  ElementsAreArray(ConfigAccessTrace(Flags, kOtherConfigAddress, C.ConfigAddress, C.DataAccess)));
      EXPECT_EQ(machine_.InterruptsEnabled(), InterruptsOn);
      EXPECT_EQ(machine_.Cf8(), kOtherConfigAddress);
    }
  }
  // The routines return the value they were given, so only the device's own registers prove that
  // the writes arrived.
  EXPECT_EQ(Root.Read(0x22, 2), 0xBEEFu);
  EXPECT_EQ(Root.Read(0x24, 4), 0xCAFEF00Du);
}

TEST_F(PciConfigTest, AddressesOfTheDriversFunctionsConvertToConfigAddressAndDataPorts) {
  struct Case {
    sim::PciLocation Location;
    uint16_t Register;
    hw::PciConfigAddress Address;
    uint32_t ConfigAddress;
    uint16_t BytePort;
    // Bit 0 of the register is dropped for words, so register 19h is read through CFCh and gives
    // the word at 18h.
    uint16_t WordPort;
  };
  const Case Cases[] = {
      {{0, 1, 0}, 0x19, 0x8019, 0x80000818, 0xCFD, 0xCFC},
      {{1, 0, 0}, 0x04, 0x100004, 0x80010004, 0xCFC, 0xCFC},
      {{0, 31, 3}, 0x04, 0xFB004, 0x8000FB04, 0xCFC, 0xCFC},
      {{1, 0, 1}, 0x2C, 0x10102C, 0x8001012C, 0xCFC, 0xCFC},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(Hex(C.Address));
    // A distinct word in every function, so a wrongly decoded function or
    // register cannot read the expected value.
    const uint16_t Marker = static_cast<uint16_t>(0xA000 | C.Address);
    machine_.AddPciFunction(C.Location).Set16(C.Register & ~1, Marker);
    // An odd register holds the high byte of the marker: for 8019h the marker is A019h, and
    // register 19h reads A0h.
    const uint8_t MarkerByte = static_cast<uint8_t>(Marker >> (8 * (C.Register & 1)));
    ASSERT_EQ(PciAddress(C.Location.Bus, C.Location.Device, C.Location.Function, C.Register), C.Address);

    trace_.Clear();
    EXPECT_EQ(hw::PciConfigRead8(C.Address), MarkerByte);
    // In the frame of a single access, entry 3 selects the register and entry 4 moves the data.
    EXPECT_EQ(trace_.Entries().at(3), "IO.Out32(CF8h, " + Hex(C.ConfigAddress) + ")");
    EXPECT_EQ(trace_.Entries().at(4), "IO.In8(" + Hex(C.BytePort) + ") -> " + Hex(MarkerByte));

    trace_.Clear();
    EXPECT_EQ(hw::PciConfigRead16(C.Address), Marker);
    EXPECT_EQ(trace_.Entries().at(3), "IO.Out32(CF8h, " + Hex(C.ConfigAddress) + ")");
    EXPECT_EQ(trace_.Entries().at(4), "IO.In16(" + Hex(C.WordPort) + ") -> " + Hex(Marker));
  }
}

// Bus 1 answers through the root port, but no function 0 sits on it. Reads give all ones in the
// width asked for, and writes vanish while still returning their argument.
TEST_F(PciConfigTest, AbsentFunctionReadsAllOnesByWidthAndLosesWrites) {
  const hw::PciConfigAddress Absent = PciAddress(1, 0, 0, 0x00);

  EXPECT_EQ(hw::PciConfigRead8(Absent), 0xFFu);
  EXPECT_EQ(hw::PciConfigRead16(Absent), 0xFFFFu);
  EXPECT_EQ(hw::PciConfigRead32(Absent), 0xFFFFFFFFu);
  EXPECT_EQ(hw::PciConfigWrite16(Absent, 0x0007), 0x0007);
  EXPECT_EQ(hw::PciConfigWrite32(Absent, 0x12345678), 0x12345678u);
  // Neither the reads nor the writes may bring the function into being.
  EXPECT_EQ(machine_.FindPciFunction({1, 0, 0}), nullptr);
}

// A caller cannot tell from the return value whether a write took effect, since it is the argument
// and not a read-back. The read-only bytes make the two differ.
TEST_F(PciConfigTest, WriteReturnsItsValueArgumentWhateverTheDeviceKept) {
  sim::PciFunction& Gpu = machine_.AddPciFunction({1, 0, 0});
  Gpu.Set32(0x2C, 0x11112222);
  Gpu.Set16(0x04, 0x0000);
  for (uint16_t Offset = 0x2C; Offset < 0x30; ++Offset) Gpu.ReadOnly[Offset] = true;
  Gpu.ReadOnly[0x04] = Gpu.ReadOnly[0x05] = true;

  EXPECT_EQ(hw::PciConfigWrite32(PciAddress(1, 0, 0, 0x2C), 0x222EFFFF), 0x222EFFFFu);
  EXPECT_EQ(hw::PciConfigWrite16(PciAddress(1, 0, 0, 0x04), 0x0007), 0x0007);

  EXPECT_EQ(Gpu.Read(0x2C, 4), 0x11112222u);
  EXPECT_EQ(Gpu.Read(0x04, 2), 0x0000u);
}

// Only the low byte of the register fits into CONFIG_ADDRESS, so 140h selects 40h. The different
// values at 40h and 140h show which of the two was reached.
TEST_F(PciConfigTest, RegisterAboveFFhAliasesTheRegisterWithTheSameLowByte) {
  sim::PciFunction& Gpu = machine_.AddPciFunction({1, 0, 0});
  Gpu.Set32(0x40, 0x40404040);
  Gpu.Set32(0x140, 0x14014014);

  EXPECT_EQ(hw::PciConfigRead32(PciAddress(1, 0, 0, 0x140)), 0x40404040u);
  EXPECT_EQ(trace_.Entries().at(3), "IO.Out32(CF8h, 80010040h)");

  hw::PciConfigWrite16(PciAddress(1, 0, 0, 0x104), 0x0006);
  // 104h and 04h share their low byte, so the word lands in 04h and 104h keeps its zero.
  EXPECT_EQ(Gpu.Read(0x04, 2), 0x0006u);
  EXPECT_EQ(Gpu.Read(0x104, 2), 0x0000u);
}

// Words keep only bit 1 of the offset within the dword, and dwords keep none: 1Fh is read as a
// word through CFEh (1Eh) and as a dword through CFCh (1Ch).
TEST_F(PciConfigTest, UnalignedRegisterReachesTheAlignedWordOrDwordBelowIt) {
  sim::PciFunction& Root = machine_.AddPciFunction({0, 1, 0});
  Root.Set32(0x1C, 0x44332211);

  EXPECT_EQ(hw::PciConfigRead16(PciAddress(0, 1, 0, 0x1F)), 0x4433);
  EXPECT_EQ(trace_.Entries().at(4), "IO.In16(CFEh) -> 4433h");

  trace_.Clear();
  EXPECT_EQ(hw::PciConfigRead32(PciAddress(0, 1, 0, 0x1F)), 0x44332211u);
  EXPECT_EQ(trace_.Entries().at(3), "IO.Out32(CF8h, 8000081Ch)");
  EXPECT_EQ(trace_.Entries().at(4), "IO.In32(CFCh) -> 44332211h");

  hw::PciConfigWrite16(PciAddress(0, 1, 0, 0x1D), 0xBEEF);
  // The write to 1Dh goes to the word at 1Ch, so BEEFh replaces 2211h and the upper word 4433h
  // stays.
  EXPECT_EQ(Root.Read(0x1C, 4), 0x4433BEEFu);
}

}  // namespace
