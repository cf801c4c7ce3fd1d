// The report's ready-to-boot section: the subsystem ID the discrete GPU is
// given, the PCI configuration writes in the order they were made (through
// CF8h/CFCh and through EFI_PCI_IO_PROTOCOL), the GPU register write,
// DgpuDeviceId and the VGA devices whose I/O decoding was turned off.
#pragma once

#include "sim/notebook.h"

void ReportReadyToBoot(sim::Notebook& N);
