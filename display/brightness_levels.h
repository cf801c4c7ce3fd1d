// The backlight brightness levels the OpRegion's BCLM offers the graphics
// driver: twenty brightness steps in percent and, per panel record, the PWM
// duty cycle that gives each step on that panel class.
#pragma once

#include "display/igd_opregion.h"
#include "uefi/base.h"

constexpr UINT8 kBrightnessPercentTable[kBrightnessLevelCount] = {1,  10, 15, 20, 25, 30, 35, 40, 45, 50,
                                                                  55, 60, 65, 70, 75, 80, 85, 90, 95, 100};

// One row per PanelIndex.
constexpr UINT8 kBrightnessDutyTable[][kBrightnessLevelCount] = {
    {0x04, 0x0D, 0x12, 0x17, 0x1C, 0x21, 0x26, 0x2B, 0x33, 0x3C,
     0x47, 0x52, 0x5E, 0x6B, 0x79, 0x88, 0xA2, 0xBE, 0xDD, 0xFF},
    {0x04, 0x0D, 0x12, 0x17, 0x1C, 0x21, 0x26, 0x2B, 0x33, 0x3C,
     0x47, 0x52, 0x5E, 0x6B, 0x79, 0x88, 0xA2, 0xBE, 0xDD, 0xFF},
    {0x04, 0x0D, 0x12, 0x17, 0x1C, 0x21, 0x28, 0x31, 0x3C, 0x47,
     0x54, 0x61, 0x70, 0x80, 0x91, 0xA3, 0xB8, 0xCE, 0xE6, 0xFF},
};
constexpr UINTN kBrightnessDutyRows = sizeof(kBrightnessDutyTable) / sizeof(kBrightnessDutyTable[0]);

constexpr UINT16 BclmEntry(UINTN PanelIndex, UINTN Level) {
  return static_cast<UINT16>(kBclmValid | (kBrightnessPercentTable[Level] << kBclmPercentShift) |
                             kBrightnessDutyTable[PanelIndex][Level]);
}

// Percent fits bits 14:8 and the valid bit stays its own.
static_assert(kBrightnessPercentTable[kBrightnessLevelCount - 1] <= 0x7F);
