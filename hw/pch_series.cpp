#include "hw/pch_series.h"

#include "core/debug_log.h"
#include "hw/board_profile.h"
#include "hw/cpu.h"
#include "hw/hw_state.h"
#include "hw/pci_config.h"

namespace {

// Device ID of the LPC bridge 0:31.0, read through the PCI Express window:
// the ECAM offset of a register has the layout of PciConfigAddress.
constexpr UINT64 kLpcDeviceId = board::kPciExpressBase + hw::PciAddress(0, 31, 0, 0x02);

constexpr UINT16 kSeries1FirstId = 0xA140;
constexpr UINT16 kSeries1LastId = 0xA151;
constexpr UINT16 kSeries1ExcludedId = 0xA14C;
constexpr UINT16 kSeries2Ids[] = {0x9D40, 0x9D41, 0x9D42, 0x9D43, 0x9D46, 0x9D48};

UINT8 SeriesOfLpcDeviceId(UINT16 DeviceId) {
  if (DeviceId >= kSeries1FirstId && DeviceId <= kSeries1LastId && DeviceId != kSeries1ExcludedId) {
    return kPchSeries1;
  }
  for (const UINT16 Id : kSeries2Ids) {
    if (DeviceId == Id) return kPchSeries2;
  }
  return kPchSeriesUndetermined;
}

}  // namespace

UINT8 DetectPchSeries() {
  if (gHw.PchSeries == kPchSeries1 || gHw.PchSeries == kPchSeries2) return gHw.PchSeries;
  const UINT16 LpcDeviceId = hw::MmioRead16(kLpcDeviceId);
  gHw.PchSeries = SeriesOfLpcDeviceId(LpcDeviceId);
  LogInfo("gpio", "LPC bridge device ID %04Xh: PCH series %u (3: undetermined)", LpcDeviceId, gHw.PchSeries);
  return gHw.PchSeries;
}
