#include "hw/board_id.h"

#include "hw/gpio_pads.h"

namespace {

// Board ID bits 0 to 3. Straps are read as levels whatever the pads'
// configuration says.
constexpr UINT8 kBoardIdBits = 4;
constexpr GpioPad kBoardIdStraps[kBoardIdBits] = {0x0105000C, 0x0105000D, 0x0105000E, 0x0105000F};

}  // namespace

EFI_STATUS ReadBoardId(UINT8* BoardId) {
  *BoardId = 0;
  for (UINT8 Bit = 0; Bit < kBoardIdBits; ++Bit) {
    UINT32 RxState = 0;
    IgnoreStatus(GpioPadDw0Access(kBoardIdStraps[Bit], kPadCfgDw0GpioRxState, FALSE, &RxState));
    if (RxState != 0) *BoardId |= static_cast<UINT8>(1u << Bit);
  }
  return EFI_SUCCESS;
}
