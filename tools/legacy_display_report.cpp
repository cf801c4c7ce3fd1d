#include "tools/legacy_display_report.h"

#include <cstdio>

#include "display/board_display_flag.h"
#include "hw/board_id.h"
#include "sim/driver_state.h"

namespace {

constexpr uint16_t kVbeOemExtensions = 0x4F14;

void PrintRegisters(const char* Label, const EFI_IA32_REGISTER_SET& R) {
  std::printf("      %-3s EAX %08X EBX %08X ECX %08X EDX %08X ESI %08X EDI %08X EBP %08X ES %04X DS %04X\n", Label,
              R.E.EAX, R.E.EBX, R.E.ECX, R.E.EDX, R.E.ESI, R.E.EDI, R.E.EBP, R.X.ES, R.X.DS);
}

}  // namespace

std::optional<BoardDisplayInputs> ReadBoardDisplayInputs(const sim::Board& B) {
  if (!B.LegacyBios.Present) return std::nullopt;
  // The pads are read only, so what this copy of the board shows is what
  // the boot's driver reads.
  sim::Notebook Probe(B);
  sim::ResetDriverState();
  BoardDisplayInputs Inputs{};
  IgnoreStatus(ReadBoardId(&Inputs.BoardId));
  Inputs.Flag = BoardDisplayFlag();
  return Inputs;
}

void ReportLegacyDisplay(sim::Notebook& N, const BoardDisplayInputs& Inputs) {
  std::printf("  board ID %u, BoardDisplayFlag %s\n", Inputs.BoardId, Inputs.Flag ? "TRUE" : "FALSE");
  const sim::LegacyBios& Bios = N.Display().Bios();
  bool DisplaySelectCalled = false;
  for (size_t i = 0; i < Bios.Calls().size(); ++i) {
    const sim::Int86Call& Call = Bios.Calls()[i];
    // Tests AX as it was on entry, because a VBE call returns its status in the same register.
    DisplaySelectCalled |= Call.Before.X.AX == kVbeOemExtensions;
    std::printf("  %2zu  INT %02Xh AX %04Xh BX %04Xh, Int86 returned %u\n", i + 1, Call.Interrupt, Call.Before.X.AX,
                Call.Before.X.BX, Call.Result);
    PrintRegisters("in", Call.Before);
    PrintRegisters("out", Call.After);
  }
  if (Bios.Calls().empty()) std::printf("  no INT 10h call\n");
  // Without a chosen device, the flag tells a 4F14h call that chose none from a boot that made no
  // such call.
  const auto& Selected = Bios.DisplaySelect().Selected;
  if (Selected) {
    std::printf("  display chosen: device %u\n", *Selected);
  } else if (DisplaySelectCalled) {
    std::printf("  display chosen: none, the video BIOS keeps its own choice\n");
  } else {
    std::printf("  display selection not run\n");
  }
}
