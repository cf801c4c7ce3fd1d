/*
 * Hands out the pad group table of the detected PCH series, as a pointer to constant static rows
 * and their count.
 */
#include "hw/gpio_group_table.h"

#include "hw/pch_series.h"

namespace {

// Indexed by a pad's group number, so the rows must keep their order: group 4 here has 13 pads.
constexpr GpioGroupEntry kSeries1Groups[] = {
    {0xAF, 0x400, 24}, {0xAF, 0x4C0, 24}, {0xAE, 0x400, 24}, {0xAE, 0x4C0, 24}, {0xAE, 0x580, 13},
    {0xAE, 0x5E8, 24}, {0xAE, 0x6A8, 24}, {0xAE, 0x768, 24}, {0xAC, 0x400, 11}, {0xAD, 0x400, 12},
};

constexpr GpioGroupEntry kSeries2Groups[] = {
    {0xAF, 0x400, 24}, {0xAF, 0x4C0, 24}, {0xAE, 0x400, 24}, {0xAE, 0x4C0, 24},
    {0xAE, 0x580, 24}, {0xAC, 0x400, 24}, {0xAC, 0x4C0, 8},  {0xAD, 0x400, 12},
};

template <UINT32 Count>
constexpr GpioGroupTable TableOf(const GpioGroupEntry (&Groups)[Count]) {
  return {Groups, Count};
}

}  // namespace

GpioGroupTable GpioGetGroupTable() {
  return DetectPchSeries() == kPchSeries2 ? TableOf(kSeries2Groups) : TableOf(kSeries1Groups);
}
