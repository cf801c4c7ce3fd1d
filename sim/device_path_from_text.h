// The simulated firmware's EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL.
//
// Trace: "DevicePathFromText.ConvertTextToDevicePath(\"Pci(0x2,0x0)\") -> 16h bytes",
// or "-> NULL" for a text that does not convert (see sim/device_path_text.h).
// Fault name "DevicePathFromText.ConvertTextToDevicePath": an injected fault
// returns NULL whatever the value. The converted path is boot services pool,
// allocated inside the firmware (not a BS.AllocatePool of the driver), and
// counts as leaked until the driver frees it. ConvertTextToDeviceNode is not
// for the driver to call.
#pragma once

#include "uefi/device_path_from_text.h"

namespace sim {

void FillDevicePathFromText(EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL* Protocol);

}  // namespace sim
