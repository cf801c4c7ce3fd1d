// PCH GPIO pads: configuration dword 0 of a pad in its community's private
// configuration registers, the pad's mode and direction, its input level.
#pragma once

#include "uefi/base.h"
#include "uefi/status.h"

// Bits 0-15: pad number in the group; 16-23: index into the series' group
// table; 24-31: series tag (01h series 1, 02h series 2).
using GpioPad = UINT32;

constexpr UINT32 GpioPadNumber(GpioPad Pad) { return Pad & 0xFFFF; }
constexpr UINT32 GpioPadGroup(GpioPad Pad) { return (Pad >> 16) & 0xFF; }
constexpr UINT32 GpioPadSeriesTag(GpioPad Pad) { return Pad >> 24; }

// PAD_CFG_DW0 fields.
constexpr UINT32 kPadCfgDw0GpioRxState = 1u << 1;  // input level at the pin
constexpr UINT32 kPadCfgDw0GpioTxDis = 1u << 8;
constexpr UINT32 kPadCfgDw0GpioRxDis = 1u << 9;
constexpr UINT32 kPadCfgDw0PModeShift = 10;  // 0: GPIO, 1-7: native functions
constexpr UINT32 kPadCfgDw0PModeMask = 7u << kPadCfgDw0PModeShift;
constexpr UINT32 kPadCfgDw0RxInv = 1u << 23;

// A pad's configuration as two codes. PadModeCode: bit 0 set, bits 1-3 the
// pad mode. DirectionCode: bit 0 set, bit 1 GPIOTXDIS, bit 2 GPIORXDIS,
// bit 3 set, bit 4 RXINV.
struct GpioPadConfig {
  UINT8 PadModeCode;
  UINT8 DirectionCode;
};

constexpr UINT8 kPadModeCodeGpio = 0x01;
constexpr UINT8 kPadModeCodeNative1 = 0x03;
constexpr UINT8 kDirectionCodeInputOnly = 0x0B;  // transmit disabled, receive enabled, not inverted

// Reads (Write FALSE: *Value = dword 0 & Mask) or updates (Write TRUE: the
// bits of Mask take those of *Value) a pad's configuration dword 0. The
// series tag is not examined; the group and pad must exist in the detected
// series. EFI_INVALID_PARAMETER otherwise, or while the series is unknown.
EFI_STATUS GpioPadDw0Access(GpioPad Pad, UINT32 Mask, BOOLEAN Write, UINT32* Value);
// EFI_INVALID_PARAMETER unless the pad's tag is the detected series and its
// group and pad exist.
EFI_STATUS ReadPadConfigCodes(GpioPad Pad, GpioPadConfig* Config);

// Readers of the board GPIO input table.
// The level (0 or 1) of a non-inverted input pad in GPIO or native-1 mode;
// EFI_UNSUPPORTED, Level untouched, for any other pad or one that cannot be
// read.
EFI_STATUS GpioReadInput(UINT8* Level, GpioPad Pad);
// For table cells that carry no signal.
EFI_STATUS GpioUnsupported(UINT8* Level, GpioPad Pad);
