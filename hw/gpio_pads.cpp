/*
 * Reads and changes bits of a pad's first configuration dword through MMIO. GpioReadInput has
 * ReadPadConfigCodes fetch the pad's mode and direction, and reads the level only if they make it
 * a plain input. Both reach the register through GpioPadDw0Access, which checks group and pad
 * number against the detected series' table; the series tag is compared in ReadPadConfigCodes
 * alone.
 */
#include "hw/gpio_pads.h"

#include "core/debug_log.h"
#include "hw/board_profile.h"
#include "hw/cpu.h"
#include "hw/gpio_group_table.h"
#include "hw/pch_series.h"

namespace {

constexpr UINT32 kAllBits = 0xFFFFFFFFu;

// The sideband port ID selects a community's 64 KiB window; within it the
// pad's dword 0 lies at the group's base plus two dwords per pad.
UINT64 PadDw0Address(const GpioGroupEntry& Group, UINT32 PadNumber) {
  // Port AEh, base 4C0h, pad 21: 4C0h + A8h = 568h, at FDAE0568h with the window at FD000000h. The
  // OR needs the window base's low 24 bits to be zero.
  return board::kPchPrivateConfigBase | (static_cast<UINT64>(Group.CommunityPortId) << 16) |
         ((Group.PadConfigBase + 8 * PadNumber) & 0xFFFF);
}

}  // namespace

// Value is the input of a write and the output of a read, in register position, not shifted down.
// A refused pad leaves it as it was, so callers preset it.
EFI_STATUS GpioPadDw0Access(GpioPad Pad, UINT32 Mask, BOOLEAN Write, UINT32* Value) {
  if (DetectPchSeries() == kPchSeriesUndetermined) {
    LogWarning("gpio", "pad %08Xh not reached: PCH series undetermined", Pad);
    return EFI_INVALID_PARAMETER;
  }
  const GpioGroupTable Table = GpioGetGroupTable();
  if (GpioPadGroup(Pad) >= Table.GroupCount) {
    LogWarning("gpio", "pad %08Xh refused: group %Xh, the series has %Xh groups", Pad, GpioPadGroup(Pad),
               Table.GroupCount);
    return EFI_INVALID_PARAMETER;
  }
  const GpioGroupEntry& Group = Table.Groups[GpioPadGroup(Pad)];
  if (GpioPadNumber(Pad) >= Group.PadCount) {
    LogWarning("gpio", "pad %08Xh refused: pad %Xh, the group has %Xh pads", Pad, GpioPadNumber(Pad), Group.PadCount);
    return EFI_INVALID_PARAMETER;
  }

  const UINT64 Address = PadDw0Address(Group, GpioPadNumber(Pad));
  const UINT32 Dw0 = hw::MmioRead32(Address);
  if (Write) {
    // Bits outside Mask are written back as just read.
    hw::MmioWrite32(Address, (Dw0 & ~Mask) | (*Value & Mask));
  } else {
    *Value = Dw0 & Mask;
  }
  return EFI_SUCCESS;
}

EFI_STATUS ReadPadConfigCodes(GpioPad Pad, GpioPadConfig* Config) {
  const UINT8 Series = DetectPchSeries();
  if (Series == kPchSeriesUndetermined) return EFI_INVALID_PARAMETER;
  // A pad of the other series names a group of the other table.
  if (GpioPadSeriesTag(Pad) != Series) {
    LogWarning("gpio", "pad %08Xh refused: a pad of series %Xh on a series %u PCH", Pad, GpioPadSeriesTag(Pad), Series);
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Dw0;
  const EFI_STATUS Status = GpioPadDw0Access(Pad, kAllBits, FALSE, &Dw0);
  if (Status.IsError()) return Status;

  const UINT32 PadMode = (Dw0 & kPadCfgDw0PModeMask) >> kPadCfgDw0PModeShift;
  // Bit 0 is set in every code and the mode sits above it: mode 0 gives 1, mode 1 gives 3.
  Config->PadModeCode = static_cast<UINT8>(1 | (PadMode << 1));
  // Bits 0 and 3 are set in every code: a pad with only its transmitter disabled gives 1 + 2 + 8 =
  // 0Bh.
  Config->DirectionCode = static_cast<UINT8>(1 | ((Dw0 & kPadCfgDw0GpioTxDis) ? 1 << 1 : 0) |
                                             ((Dw0 & kPadCfgDw0GpioRxDis) ? 1 << 2 : 0) | (1 << 3) |
                                             ((Dw0 & kPadCfgDw0RxInv) ? 1 << 4 : 0));
  return EFI_SUCCESS;
}

EFI_STATUS GpioReadInput(UINT8* Level, GpioPad Pad) {
  GpioPadConfig Config;
  // Whatever the cause, the caller sees EFI_UNSUPPORTED, with Level not written.
  if (ReadPadConfigCodes(Pad, &Config).IsError()) return EFI_UNSUPPORTED;
  if ((Config.PadModeCode != kPadModeCodeGpio && Config.PadModeCode != kPadModeCodeNative1) ||
      Config.DirectionCode != kDirectionCodeInputOnly) {
    LogWarning("gpio", "pad %08Xh is no plain input (mode code %Xh, direction code %Xh): not read", Pad,
               Config.PadModeCode, Config.DirectionCode);
    return EFI_UNSUPPORTED;
  }

  UINT32 RxState = 0;
  // Cannot fail: the pad passed the same checks in the read above.
  IgnoreStatus(GpioPadDw0Access(Pad, kPadCfgDw0GpioRxState, FALSE, &RxState));
  *Level = RxState != 0 ? 1 : 0;
  return EFI_SUCCESS;
}

EFI_STATUS GpioUnsupported(UINT8*, GpioPad) { return EFI_UNSUPPORTED; }
