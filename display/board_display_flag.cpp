#include "display/board_display_flag.h"

#include "core/debug_log.h"
#include "core/debug_text.h"
#include "hw/board_gpio_input_table.h"
#include "hw/board_id.h"
#include "hw/board_profile.h"

namespace {

// Only the rows read here go into the image, not the whole table.
constexpr BoardGpioInputRow kGateRow = board::kBoardGpioInputTable.Rows[13];
constexpr BoardGpioInputRow kStrapRows[] = {board::kBoardGpioInputTable.Rows[1], board::kBoardGpioInputTable.Rows[2],
                                            board::kBoardGpioInputTable.Rows[3], board::kBoardGpioInputTable.Rows[4]};
constexpr UINT8 kAllStrapsHigh = 0x0F;

// BoardId indexes the row directly, so it must stay within the 0 to 15 that ReadBoardId gives.
EFI_STATUS ReadSignal(const BoardGpioInputRow& Row, UINT8 BoardId, UINT8* Level) {
  return ReadBoardGpioInput(Row.ForBoard[BoardId], Level);
}

}  // namespace

BOOLEAN BoardDisplayFlag() {
  UINT8 BoardId;
  IgnoreStatus(ReadBoardId(&BoardId));  // always succeeds, with 0 to 15

  UINT8 Level;
  const EFI_STATUS Gate = ReadSignal(kGateRow, BoardId, &Level);
  if (Gate.IsError()) {
    LogWarning("legacy", "board ID %Xh: gate pad %08Xh not read (%s): BoardDisplayFlag 0", BoardId,
               kGateRow.ForBoard[BoardId].Pad, DebugStatus(Gate).Text);
    return FALSE;
  }
  if (Level != 0) {
    LogInfo("legacy", "board ID %Xh: gate pad %08Xh high: BoardDisplayFlag 0", BoardId, kGateRow.ForBoard[BoardId].Pad);
    return FALSE;
  }

  UINT8 Straps = 0;
  for (UINT8 Bit = 0; Bit < 4; ++Bit) {
    if (ReadSignal(kStrapRows[Bit], BoardId, &Level).IsError()) break;
    if (Level != 0) Straps |= static_cast<UINT8>(1u << Bit);
  }
  const BOOLEAN Flag = Straps != kAllStrapsHigh ? TRUE : FALSE;
  LogInfo("legacy", "board ID %Xh: gate pad low, display straps %Xh: BoardDisplayFlag %u", BoardId, Straps, Flag);
  return Flag;
}
