// Prints the hardware windows of one board profile as a region of the
// platform contract (docs/platform-contract.md). The build compiles it once
// per profile in hw/board_profiles/, each time with that profile selected as
// the images select it, so the table holds the values the images hold.
//
//   zorvik-board-contract-<profile>
#include <cstdio>
#include <string>

#include "hw/board_profile.h"
#include "tools/contract_region.h"

int main() {
  using tools::Hex;
  tools::ContractRegion Out(std::string("board ") + board::kProfileName);
  Out.Row({"Window", "At", "Reached"});
  Out.Rule(3);
  Out.Row({"PCI Express configuration (ECAM), bus 0 up", Hex(board::kPciExpressBase, 8),
           "16-bit read of the LPC bridge's device ID (0:31.0, 02h); the S3 boot script entries name "
           "0:2.0's registers by their address in it"});
  Out.Row({"PCH private configuration (GPIO communities)", Hex(board::kPchPrivateConfigBase, 8),
           "32-bit reads of pad configuration dword 0, port ID in bits 16-23"});
  Out.Row({"ACPI PM timer", Hex(board::kAcpiPmTimerPort, 0) + " (port)", "32-bit reads while the TSC is measured"});
  Out.Row({"Debug UART (16550)", Hex(board::kDebugUartPort, 0) + " (port)",
           "the debug image only: line status reads, transmit holding writes"});
  std::fputs(Out.Text().c_str(), stdout);
  return 0;
}
