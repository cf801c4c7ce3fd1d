// Prints the hardware windows and ports of every board profile of
// hw/board_profiles/, one region of the platform contract
// (docs/platform-contract.md) each, from the profiles the images select.
//
//   zorvik-board-contract
#include <cstdio>
#include <string>

#include "hw/board_profile.h"
#include "tools/contract_region.h"

namespace {

std::string Text(const board::BoardProfile& P) {
  using tools::Hex;
  tools::ContractRegion Out(std::string("board ") + P.Name);
  Out.Row({"Window", "At", "Reached"});
  Out.Rule(3);
  Out.Row({"PCI Express configuration (ECAM), " + std::to_string(P.PciExpressBusCount) + " buses, " +
               Hex(board::PciExpressSize(P), 0) + " bytes",
           Hex(P.PciExpressBase, 8),
           "16-bit read of the LPC bridge's device ID (0:31.0, 02h); the S3 boot script entries name "
           "0:2.0's registers by their address in it"});
  Out.Row({"PCH private configuration (GPIO communities), " + Hex(board::kPchPrivateConfigSize, 0) + " bytes",
           Hex(P.PchPrivateConfigBase, 8), "32-bit reads of pad configuration dword 0, port ID in bits 16-23"});
  Out.Row({"ACPI PM timer", Hex(P.AcpiPmTimerPort, 0) + " (port)", "32-bit reads while the TSC is measured"});
  Out.Row({"Debug UART (16550)", Hex(P.DebugUartPort, 0) + " (port)",
           "the debug image only: line status reads, transmit holding writes"});
  std::string Pads;
  for (const auto& Pad : P.BoardIdStraps.Pads) Pads += (Pads.empty() ? "" : ", ") + Hex(Pad, 8);
  Out.Row({"Board ID strap pads, bit 0 first", Pads, "pad configuration dword 0, its RX state"});
  return Out.Text();
}

}  // namespace

int main() {
  for (const board::BoardProfile* P : board::kBoardProfiles) std::fputs(Text(*P).c_str(), stdout);
  return 0;
}
