#include "hw/board_id.h"

#include "hw/board_profile.h"
#include "hw/gpio_pads.h"

// Board ID bits 0 to 3, from the board profile's strap pads. Straps are read
// as levels whatever the pads' configuration says.
EFI_STATUS ReadBoardId(UINT8* BoardId) {
  *BoardId = 0;
  for (UINT8 Bit = 0; Bit < board::kBoardIdStrapCount; ++Bit) {
    UINT32 RxState = 0;
    IgnoreStatus(GpioPadDw0Access(board::kBoardIdStrapPads.Pads[Bit], kPadCfgDw0GpioRxState, FALSE, &RxState));
    if (RxState != 0) *BoardId |= static_cast<UINT8>(1u << Bit);
  }
  return EFI_SUCCESS;
}
