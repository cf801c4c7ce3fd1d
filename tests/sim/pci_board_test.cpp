// The PCI functions of a board as the notebook builds them: the board keys
// that override the header rules, and EFI_PCI_IO_PROTOCOL reaching
// configuration space under the same rules as CF8h/CFCh.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hw/board_profile.h"
#include "sim/board.h"
#include "sim/notebook.h"
#include "uefi/pci_io.h"

namespace {

using ::testing::IsEmpty;

constexpr sim::PciLocation kGpu{1, 0, 0};

sim::Board ParsedBoard(const std::string& Json) {
  sim::Board B;
  std::string Error;
  EXPECT_TRUE(sim::ParseBoard(Json, &B, &Error)) << Error;
  return B;
}

class PciBoardTest : public ::testing::Test {
 protected:
  // One notebook at a time: a notebook detaches the hardware when it goes.
  void Build(const sim::Board& B) {
    notebook_.reset();
    notebook_ = std::make_unique<sim::Notebook>(B);
  }
  void ExpectNoViolation() { EXPECT_THAT(notebook_->GetViolations().List(), IsEmpty()); }
  void TearDown() override { ExpectNoViolation(); }

  uint32_t PciIoRead32(uint32_t Offset) {
    EFI_PCI_IO_PROTOCOL* PciIo = GpuPciIo();
    uint32_t Value = 0;
    EXPECT_EQ(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint32, Offset, 1, &Value), EFI_SUCCESS);
    return Value;
  }
  void PciIoWrite(EFI_PCI_IO_PROTOCOL_WIDTH Width, uint32_t Offset, uint32_t Value) {
    EFI_PCI_IO_PROTOCOL* PciIo = GpuPciIo();
    EXPECT_EQ(PciIo->Pci.Write(PciIo, Width, Offset, 1, &Value), EFI_SUCCESS);
  }
  uint32_t Stored32(uint16_t Offset) { return notebook_->GetMachine().FindPciFunction(kGpu)->Read(Offset, 4); }

  std::unique_ptr<sim::Notebook> notebook_;

 private:
  EFI_PCI_IO_PROTOCOL* GpuPciIo() { return &notebook_->GetPciIo().Find(kGpu)->Protocol; }
};

// "writable" lets a write through where the header rules drop it (the
// subsystem ID), "read_only" drops one where they let it through.
TEST_F(PciBoardTest, WritableAndReadOnlyKeysOverrideTheHeaderRules) {
  Build(ParsedBoard(R"({ "pci": [
      { "location": "0:1.0", "config": { "0x0E": "0x01", "0x19": "0x01", "0x1A": "0x01" }, "pci_io": false },
      { "location": "1:0.0", "config": { "0x00": "0x1C8D10DE", "0x2C": "0x12345678", "0x30": "0x11111111" },
        "writable": ["0x2C", "0x2D"], "read_only": ["0x30"] } ] })"));

  PciIoWrite(EfiPciIoWidthUint32, 0x2C, 0x222EFFFF);
  PciIoWrite(EfiPciIoWidthUint32, 0x30, 0x22222222);
  PciIoWrite(EfiPciIoWidthUint32, 0x00, 0xFFFFFFFF);

  EXPECT_EQ(Stored32(0x2C), 0x1234FFFFu);
  EXPECT_EQ(Stored32(0x30), 0x22222211u);
  EXPECT_EQ(Stored32(0x00), 0x1C8D10DEu);
}

// The PCI bus driver's access is a configuration access like any other: the
// status error bits clear on 1, and without a bridge that decodes its bus
// the function reads all ones and loses writes (the call itself succeeds,
// as the root bridge's does).
TEST_F(PciBoardTest, PciIoAccessFollowsTheHeaderRulesAndTheBridgesDecoding) {
  for (const bool Bridged : {true, false}) {
    SCOPED_TRACE(Bridged ? "behind the root port" : "no bridge");
    sim::Board B;
    if (Bridged) sim::AddPciBridge(B, {0, 1, 0}, 0x19018086, 1, 1).HasPciIo = false;
    sim::BoardPciFunction& Gpu = sim::AddPciId(B, kGpu, 0x1C8D10DE);
    Gpu.Config[0x06] = 0x10;  // capabilities list
    Gpu.Config[0x07] = 0x81;  // detected parity error, master data parity error
    Build(B);

    PciIoWrite(EfiPciIoWidthUint16, 0x06, 0x8000);
    PciIoWrite(EfiPciIoWidthUint32, 0x40, 0x222EFFFF);

    EXPECT_EQ(PciIoRead32(0x00), Bridged ? 0x1C8D10DEu : 0xFFFFFFFFu);
    EXPECT_EQ(PciIoRead32(0x04), Bridged ? 0x01100000u : 0xFFFFFFFFu);
    EXPECT_EQ(Stored32(0x04), Bridged ? 0x01100000u : 0x81100000u);
    EXPECT_EQ(Stored32(0x40), Bridged ? 0x222EFFFFu : 0u);
    ExpectNoViolation();
  }
}

TEST(PciBoardFileTest, OffsetsOutsideTheSpaceOrBothReadOnlyAndWritableAreRefused) {
  const struct {
    const char* Function;
    const char* Error;
  } kCases[] = {
      {R"("read_only": ["0x1000"])", R"(board: pci[0].read_only[0]: "0x1000": out of range, not integer 0-FFFh)"},
      {R"("writable": ["0x1000"])", R"(board: pci[0].writable[0]: "0x1000": out of range, not integer 0-FFFh)"},
      {R"("config": { "0xFFE": "0x12345678" })",
       R"(board: pci[0].config.0xFFE: "0x12345678": its 4 bytes end beyond the 4096 bytes there are)"},
      {R"("read_only": ["0x2C"], "writable": ["0x2C"])", R"(board: pci[0].writable[0]: "0x2C": also in read_only)"},
  };
  for (const auto& C : kCases) {
    sim::Board B;
    std::string Error;
    EXPECT_FALSE(sim::ParseBoard(std::string(R"({ "pci": [ { "location": "0:2.0", )") + C.Function + " } ] }", &B,
                                 &Error))
        << C.Function;
    EXPECT_EQ(Error, C.Error) << C.Function;
  }
}

// A board file lists functions that answer: one on a bus that no bridge of
// the board decodes would read all ones, whatever the file says of it.
TEST(PciBoardFileTest, FunctionOnABusNoBridgeDecodesIsRefused) {
  const struct {
    const char* RootPort;
    const char* Error;
  } kCases[] = {
      {R"("0x0A": "0x0604", "0x0E": "0x01", "0x19": "0x01", "0x1A": "0x01")", ""},
      {R"("0x0A": "0x0604", "0x19": "0x01", "0x1A": "0x01")",
       R"(board: pci[1].location: "1:0.0": on a bus no bridge of the board decodes)"},
      {R"("0x0A": "0x0604", "0x0E": "0x01", "0x19": "0x02", "0x1A": "0x02")",
       R"(board: pci[1].location: "1:0.0": on a bus no bridge of the board decodes)"},
  };
  for (const auto& C : kCases) {
    sim::Board B;
    std::string Error;
    const bool Parsed = sim::ParseBoard(std::string(R"({ "pci": [ { "location": "0:1.0", "config": { )") +
                                            C.RootPort + R"( } }, { "location": "1:0.0" } ] })",
                                        &B, &Error);
    EXPECT_EQ(Parsed, *C.Error == '\0') << C.RootPort;
    EXPECT_EQ(Error, C.Error) << C.RootPort;
  }
}

// A board that lists a device inside the board profile's PCI Express window
// gets a violation, not a boot: the window would shadow the device, and the
// driver's reads of the GPU's registers would reach configuration space.
TEST(PciBoardWindowTest, ABar0WindowThatThePciExpressWindowWouldShadowIsRefused) {
  sim::Board B = sim::DefaultBoard();
  for (sim::BoardPciFunction& F : B.Pci) {
    if (F.Location.Packed() != kGpu.Packed()) continue;
    ASSERT_FALSE(F.Bar0Registers.empty());
    for (unsigned i = 0; i < 4; ++i) F.Config[0x10 + i] = static_cast<uint8_t>(board::kPciExpressBase >> (8 * i));
  }
  sim::Notebook N(B);
  const uint64_t WindowEnd = board::kPciExpressBase + board::kPciExpressSize - 1;
  EXPECT_THAT(N.GetViolations().List(),
              ::testing::ElementsAre("board: a PCI function's BAR0 window " + sim::Hex(board::kPciExpressBase) + "-" +
                                     sim::Hex(board::kPciExpressBase + sim::BoardPciFunction::kBar0WindowSize - 1) +
                                     " overlaps the PCI Express window " + sim::Hex(board::kPciExpressBase) + "-" +
                                     sim::Hex(WindowEnd) + ": not mapped"));
}

}  // namespace
