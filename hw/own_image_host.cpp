// Host back end of hw/own_image.h: the extent the simulated loader reports
// for the host object that holds the driver.
#include "hw/host_bus.h"
#include "hw/own_image.h"

namespace hw {
namespace {

ImageExtent gImage = {0, 0};

}  // namespace

void AttachHostImage(UINT64 Base, UINT64 Size) { gImage = {Base, Size}; }

ImageExtent OwnImageExtent() { return gImage; }

}  // namespace hw
