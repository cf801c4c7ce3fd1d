// The board profiles: the notebook's own values, pinned so that a wrong
// constant cannot hide behind the tests that take their addresses from the
// profile, and the checks that keep a profile's windows and ports apart.
#include "hw/board_profile.h"

#include <gtest/gtest.h>

#include <functional>

#include "sim/trace.h"

namespace {

using board::BoardProfile;
using board::ProfileFault;
using sim::Hex;

TEST(BoardProfile, TheNotebookHasItsChipsetsWindowsPortsAndStrapPads) {
  const BoardProfile& P = board::kNotebookProfile;
  EXPECT_STREQ(P.Name, "notebook");
  EXPECT_EQ(Hex(P.PciExpressBase), "E0000000h");
  EXPECT_EQ(P.PciExpressBusCount, 256);
  EXPECT_EQ(Hex(P.PchPrivateConfigBase), "FD000000h");
  EXPECT_EQ(Hex(P.AcpiPmTimerPort), "1808h");
  EXPECT_EQ(Hex(P.DebugUartPort), "3F8h");
  for (unsigned Bit = 0; Bit < 4; ++Bit) EXPECT_EQ(Hex(P.BoardIdStraps.Pads[Bit]), Hex(0x0105000C + Bit));
}

TEST(BoardProfile, EveryProfileIsSoundAndHasANameOfItsOwn) {
  for (const BoardProfile* P : board::kBoardProfiles) {
    SCOPED_TRACE(P->Name);
    EXPECT_EQ(board::ProfileFaultOf(*P), ProfileFault::kNone);
    EXPECT_EQ(board::profile_checks::ProfileNamed(P->Name), P);
  }
  EXPECT_EQ(board::profile_checks::ProfileNamed("notebook-2"), nullptr);
}

// The notebook's profile changed in one way, and the fault the checks find.
struct ProfileCase {
  const char* Name;
  std::function<void(BoardProfile&)> Change;
  ProfileFault Fault;
};

TEST(BoardProfile, ChecksFindWindowsAndPortsThatOverlapOrAreMisaligned) {
  const ProfileCase Cases[] = {
      {"the notebook", [](BoardProfile&) {}, ProfileFault::kNone},
      {"no name", [](BoardProfile& P) { P.Name = nullptr; }, ProfileFault::kFieldUnset},
      {"no PCI Express window", [](BoardProfile& P) { P.PciExpressBase = 0; }, ProfileFault::kFieldUnset},
      {"no PCH window", [](BoardProfile& P) { P.PchPrivateConfigBase = 0; }, ProfileFault::kFieldUnset},
      {"PM timer port left 0", [](BoardProfile& P) { P.AcpiPmTimerPort = 0; }, ProfileFault::kFieldUnset},
      {"debug UART left 0", [](BoardProfile& P) { P.DebugUartPort = 0; }, ProfileFault::kFieldUnset},
      {"no buses", [](BoardProfile& P) { P.PciExpressBusCount = 0; }, ProfileFault::kPciExpressBusCount},
      {"96 buses", [](BoardProfile& P) { P.PciExpressBusCount = 96; }, ProfileFault::kPciExpressBusCount},
      {"512 buses", [](BoardProfile& P) { P.PciExpressBusCount = 512; }, ProfileFault::kPciExpressBusCount},
      // 128 MiB is aligned for 128 buses, not for 256.
      {"128 buses at E8000000h", [](BoardProfile& P) { P.PciExpressBase = 0xE8000000, P.PciExpressBusCount = 128; },
       ProfileFault::kNone},
      {"256 buses at E8000000h", [](BoardProfile& P) { P.PciExpressBase = 0xE8000000; },
       ProfileFault::kPciExpressAlignment},
      {"PCH window at FD800000h", [](BoardProfile& P) { P.PchPrivateConfigBase = 0xFD800000; },
       ProfileFault::kPchPrivateConfigAlignment},
      // The sibling board's first port: 256 MiB from F0000000h cover the PCH's
      // GPIO window; 64 buses do not.
      {"256 buses at F0000000h", [](BoardProfile& P) { P.PciExpressBase = 0xF0000000; },
       ProfileFault::kPciExpressOverlapsPchWindow},
      {"64 buses at F0000000h", [](BoardProfile& P) { P.PciExpressBase = 0xF0000000, P.PciExpressBusCount = 64; },
       ProfileFault::kNone},
      {"PCH window at E0000000h", [](BoardProfile& P) { P.PchPrivateConfigBase = 0xE0000000; },
       ProfileFault::kPciExpressOverlapsPchWindow},
      {"PCH window on the boot flash", [](BoardProfile& P) { P.PchPrivateConfigBase = 0xFF000000; },
       ProfileFault::kWindowInFixedHighRange},
      {"a bus on the I/O APIC", [](BoardProfile& P) { P.PciExpressBase = 0xFEC00000, P.PciExpressBusCount = 1; },
       ProfileFault::kWindowInFixedHighRange},
      {"PM timer port 1806h", [](BoardProfile& P) { P.AcpiPmTimerPort = 0x1806; },
       ProfileFault::kAcpiPmTimerPortAlignment},
      {"debug UART 2FCh", [](BoardProfile& P) { P.DebugUartPort = 0x2FC; }, ProfileFault::kDebugUartPortAlignment},
      {"debug UART 2F8h", [](BoardProfile& P) { P.DebugUartPort = 0x2F8; }, ProfileFault::kNone},
      {"PM timer in the debug UART", [](BoardProfile& P) { P.AcpiPmTimerPort = 0x3FC; },
       ProfileFault::kAcpiPmTimerOverlapsDebugUart},
      {"debug UART on CF8h", [](BoardProfile& P) { P.DebugUartPort = 0xCF8; }, ProfileFault::kPortOnFixedPorts},
      {"PM timer on CMOS", [](BoardProfile& P) { P.AcpiPmTimerPort = 0x70; }, ProfileFault::kPortOnFixedPorts},
      {"PM timer just past CMOS", [](BoardProfile& P) { P.AcpiPmTimerPort = 0x74; }, ProfileFault::kNone},
      {"a strap pad twice", [](BoardProfile& P) { P.BoardIdStraps.Pads[3] = P.BoardIdStraps.Pads[0]; },
       ProfileFault::kBoardIdStrapRepeated},
  };
  for (const ProfileCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    BoardProfile P = board::kNotebookProfile;
    C.Change(P);
    EXPECT_EQ(board::ProfileFaultOf(P), C.Fault);
  }
}

}  // namespace
