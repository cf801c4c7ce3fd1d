// The VGA I/O scan at ready-to-boot through EFI_PCI_IO_PROTOCOL: which
// functions lose I/O space decoding, and that a failure skips only its own.
#include <string>
#include <vector>

#include "tests/notebook_fixture.h"
#include "uefi/pci_io.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using sim::Board;
using sim::DefaultBoard;

// Bus 2 comes before bus 3 in the scan, so a failure at the first function can be shown not to
// stop the second.
constexpr sim::PciLocation kCandidate{2, 0, 0};
constexpr sim::PciLocation kNextCandidate{3, 0, 0};
// In the traces these two attributes appear as 10h and 40000h, and both together as 40010h.
constexpr uint64_t kVgaIo = EFI_PCI_IO_ATTRIBUTE_VGA_IO;
constexpr uint64_t kVgaIo16 = EFI_PCI_IO_ATTRIBUTE_VGA_IO_16;

// A function on a bus of its own behind a PCH root port, so that only the
// PCI I/O protocol reaches it.
void AddDevice(Board& B, sim::PciLocation Location, uint32_t ClassCode, uint8_t Command, uint64_t Supported,
               uint64_t Current) {
  // Each bus gets a root port function of its own: bus 2 sits behind 0:28.0 and bus 3 behind
  // 0:28.1. The subtraction needs a bus of at least 2, and a PCI device has functions 0 to 7, so 9
  // is the highest.
  sim::AddPciBridge(B, {0, 28, static_cast<uint8_t>(Location.Bus - kCandidate.Bus)}, 0x9D108086, Location.Bus,
                    Location.Bus);
  sim::BoardPciFunction& F = sim::AddPciId(B, Location, 0xBEEF1AB5);
  F.Config[0x04] = Command;
  // The class code is stored lowest byte first: interface at 09h, subclass at 0Ah, base class at
  // 0Bh. 0001A5h becomes A5h, 01h, 00h.
  F.Config[0x09] = ClassCode & 0xFF;
  F.Config[0x0A] = (ClassCode >> 8) & 0xFF;
  F.Config[0x0B] = ClassCode >> 16;
  // These two masks are what the simulated protocol reports for the Supported and Get operations.
  F.PciIoSupported = Supported;
  F.PciIoCurrent = Current;
}

class VgaIoScanTest : public test::NotebookTest {
 protected:
  void BootToReadyToBoot(const Board& B) {
    ASSERT_TRUE(Boot(B).EntryReturned);
    N().GetTrace().Clear();
    N().SignalReadyToBoot();
  }
  std::vector<std::string> CallsOf(sim::PciLocation L) { return Calls({"PciIo(" + sim::LocationText(L) + ")."}); }
  // Reads the low command byte straight from the simulated function, so the check adds no access
  // to the trace.
  uint8_t Command(sim::PciLocation L) { return N().GetMachine().FindPciFunction(L)->Config[0x04]; }
};

// Ten hex, that is 16, reads of 32 bits from offset 0 cover the 64-byte configuration header,
// including the class code that the first decision needs.
const std::string kHeader = "Pci.Read(EfiPciIoWidthUint32, 0h, 10h) -> EFI_SUCCESS";

// The location is written out here and has to stay the same as kCandidate, or no expected line
// would match.
std::vector<std::string> Prefixed(const std::vector<std::string>& Calls) {
  std::vector<std::string> Out;
  for (const std::string& C : Calls) Out.push_back("PciIo(2:0.0)." + C);
  return Out;
}

struct CandidateCase {
  const char* Name;
  uint32_t ClassCode;
  uint8_t Command;
  uint64_t Supported, Current;
  // The calls without their location prefix. The list ends at the step that settles the case, so
  // its length shows which condition stopped the scan.
  std::vector<std::string> Calls;
  uint8_t CommandAfter;
};

class VgaCandidateTest : public VgaIoScanTest, public ::testing::WithParamInterface<CandidateCase> {};

TEST_P(VgaCandidateTest, IsJudgedInTheseSteps) {
  const CandidateCase& C = GetParam();
  Board B = DefaultBoard();
  AddDevice(B, kCandidate, C.ClassCode, C.Command, C.Supported, C.Current);
  BootToReadyToBoot(B);
  // The lists must match completely; an extra call after the deciding step fails the case just as
  // a missing one does.
  EXPECT_THAT(CallsOf(kCandidate), ElementsAreArray(Prefixed(C.Calls)));
  EXPECT_EQ(Command(kCandidate), C.CommandAfter);
}

// A function goes on past its header with class 0300h and interface 00h, or with class 0001h and
// any interface. It must then support at least one of the two VGA I/O attributes and currently
// hold neither. Last, command bit 0 is cleared and the other bits are kept, 47h becoming 46h; a
// command of 06h has the bit off already and is not written.
INSTANTIATE_TEST_SUITE_P(
    Devices, VgaCandidateTest,
    ::testing::Values(
        CandidateCase{"VgaWithVgaIo16SupportedOnly", 0x030000, 0x47, kVgaIo16, 0,
                      {kHeader, "Attributes(EfiPciIoAttributeOperationSupported, 0h) -> EFI_SUCCESS 40000h",
                       "Attributes(EfiPciIoAttributeOperationGet, 0h) -> EFI_SUCCESS 0h",
                       "Pci.Read(EfiPciIoWidthUint8, 4h, 1h) -> EFI_SUCCESS 47h",
                       "Pci.Write(EfiPciIoWidthUint8, 4h, 1h, 46h) -> EFI_SUCCESS"},
                      0x46},
        CandidateCase{"PreClassCodeVgaAnyInterface", 0x0001A5, 0x03, kVgaIo | kVgaIo16, 0x0300,
                      {kHeader, "Attributes(EfiPciIoAttributeOperationSupported, 0h) -> EFI_SUCCESS 40010h",
                       "Attributes(EfiPciIoAttributeOperationGet, 0h) -> EFI_SUCCESS 300h",
                       "Pci.Read(EfiPciIoWidthUint8, 4h, 1h) -> EFI_SUCCESS 3h",
                       "Pci.Write(EfiPciIoWidthUint8, 4h, 1h, 2h) -> EFI_SUCCESS"},
                      0x02},
        CandidateCase{"HoldsVgaIo", 0x030000, 0x07, kVgaIo | kVgaIo16, kVgaIo,
                      {kHeader, "Attributes(EfiPciIoAttributeOperationSupported, 0h) -> EFI_SUCCESS 40010h",
                       "Attributes(EfiPciIoAttributeOperationGet, 0h) -> EFI_SUCCESS 10h"},
                      0x07},
        CandidateCase{"HoldsVgaIo16", 0x030000, 0x07, kVgaIo16, kVgaIo16,
                      {kHeader, "Attributes(EfiPciIoAttributeOperationSupported, 0h) -> EFI_SUCCESS 40000h",
                       "Attributes(EfiPciIoAttributeOperationGet, 0h) -> EFI_SUCCESS 40000h"},
                      0x07},
        CandidateCase{"CannotTakeVgaIo", 0x030000, 0x07, 0x0700, 0,
                      {kHeader, "Attributes(EfiPciIoAttributeOperationSupported, 0h) -> EFI_SUCCESS 700h"}, 0x07},
        CandidateCase{"IoDecodingAlreadyOff", 0x030000, 0x06, kVgaIo, 0,
                      {kHeader, "Attributes(EfiPciIoAttributeOperationSupported, 0h) -> EFI_SUCCESS 10h",
                       "Attributes(EfiPciIoAttributeOperationGet, 0h) -> EFI_SUCCESS 0h",
                       "Pci.Read(EfiPciIoWidthUint8, 4h, 1h) -> EFI_SUCCESS 6h"},
                      0x06},
        CandidateCase{"DisplayWithInterface01", 0x030001, 0x07, kVgaIo, 0, {kHeader}, 0x07},
        CandidateCase{"OtherDisplayController", 0x038000, 0x07, kVgaIo, 0, {kHeader}, 0x07},
        CandidateCase{"ThreeDController", 0x030200, 0x07, kVgaIo, 0, {kHeader}, 0x07}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(VgaIoScanTest, DefaultBoardReadsEveryHeaderAndWritesNothing) {
  // Of the eight functions just 0:2.0 gets past the class check. Its current attributes 71Ch
  // contain 10h, so it holds VGA I/O and its command byte is not even read.
  BootToReadyToBoot(DefaultBoard());
  EXPECT_THAT(Calls({"PciIo("}),
              ElementsAre("PciIo(0:0.0)." + kHeader, "PciIo(0:1.0)." + kHeader, "PciIo(0:2.0)." + kHeader,
                          "PciIo(0:2.0).Attributes(EfiPciIoAttributeOperationSupported, 0h) -> EFI_SUCCESS 6071Ch",
                          "PciIo(0:2.0).Attributes(EfiPciIoAttributeOperationGet, 0h) -> EFI_SUCCESS 71Ch",
                          "PciIo(0:31.0)." + kHeader, "PciIo(0:31.3)." + kHeader, "PciIo(0:31.6)." + kHeader,
                          "PciIo(1:0.0)." + kHeader, "PciIo(1:0.1)." + kHeader));
  // The one pool block released is the handle buffer.
  EXPECT_EQ(Calls({"BS.FreePool"}).size(), 1u);
}

// A failure skips only the function concerned: the next candidate still
// loses its I/O decoding, and the handle buffer is freed (no leak).
TEST_F(VgaIoScanTest, FailureSkipsOnlyItsOwnFunction) {
  const struct {
    std::string Fault;
    // Counts calls of the named member alone, not all calls to the function. The full sequence is
    // Read, Attributes, Attributes, Read, Write, so the second Pci.Read is the fourth call, which
    // gives the 4 in that row.
    unsigned Nth;
    size_t CallsOfFailing;
  } kCases[] = {
      {"PciIo(2:0.0).Pci.Read", 1, 1},    // the header
      {"PciIo(2:0.0).Attributes", 1, 2},  // Supported
      {"PciIo(2:0.0).Attributes", 2, 3},  // Get
      {"PciIo(2:0.0).Pci.Read", 2, 4},    // the command byte
      {"PciIo(2:0.0).Pci.Write", 1, 5},   // not looked at
  };
  for (const auto& C : kCases) {
    Board B = DefaultBoard();
    AddDevice(B, kCandidate, 0x030000, 0x07, kVgaIo, 0);
    AddDevice(B, kNextCandidate, 0x030000, 0x07, kVgaIo, 0);
    ASSERT_TRUE(Boot(B).EntryReturned);
    // The fault is set after the entry and the trace is not cleared, so both the count and the
    // list below rely on the entry making no PCI I/O calls to the candidate.
    N().GetFaults().FailAt(C.Fault, C.Nth, EFI_DEVICE_ERROR.Value);
    N().SignalReadyToBoot();
    EXPECT_EQ(CallsOf(kCandidate).size(), C.CallsOfFailing) << C.Fault << " " << C.Nth;
    // The command stays 07h in the last case too: the failed write is in the trace but changes
    // nothing.
    EXPECT_EQ(Command(kCandidate), 0x07) << C.Fault;
    EXPECT_EQ(Command(kNextCandidate), 0x06) << C.Fault;
    // Each case boots a board of its own, so the current run is finished before the next pass
    // boots again.
    Finish();
  }
}

TEST_F(VgaIoScanTest, HandleWithoutThePciIoInterfaceIsSkipped) {
  Board B = DefaultBoard();
  AddDevice(B, kCandidate, 0x030000, 0x07, kVgaIo, 0);
  AddDevice(B, kNextCandidate, 0x030000, 0x07, kVgaIo, 0);
  ASSERT_TRUE(Boot(B).EntryReturned);
  // The candidate is the eleventh function in bus order, after the two root
  // ports 0:28.0 and 0:28.1.
  N().GetFaults().FailAt("BS.HandleProtocol", N().GetFaults().Calls("BS.HandleProtocol") + 11,
                         EFI_UNSUPPORTED.Value);
  // The default board's eight functions and the two added root ports make ten handles ahead of the
  // candidate. A function added to the default board below bus 2 would shift the 11.
  N().SignalReadyToBoot();
  // Without the interface there is nothing to call, so not even the header is read.
  EXPECT_THAT(CallsOf(kCandidate), IsEmpty());
  EXPECT_EQ(Command(kNextCandidate), 0x06);
}

TEST_F(VgaIoScanTest, WithoutHandlesTheHandlerEnds) {
  Board B = DefaultBoard();
  AddDevice(B, kCandidate, 0x030000, 0x07, kVgaIo, 0);
  ASSERT_TRUE(Boot(B).EntryReturned);
  N().GetFaults().FailAt("BS.LocateHandleBuffer", N().GetFaults().Calls("BS.LocateHandleBuffer") + 1,
                         EFI_NOT_FOUND.Value);
  N().SignalReadyToBoot();
  // With no handle list the scan asks for no interface, and the candidate, which would otherwise
  // lose its I/O decoding, keeps 07h.
  EXPECT_THAT(Calls({"PciIo(", "BS.HandleProtocol(EFI_PCI_IO_PROTOCOL)"}), IsEmpty());
  EXPECT_EQ(Command(kCandidate), 0x07);
}

}  // namespace
