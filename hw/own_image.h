// Where this image lies in memory, as its own headers say: the address the
// loader placed it at and the size of its sections in memory. A bring-up
// engineer adds a function's offset from the link map to the base. One
// interface, two back ends as for cpu.h: the firmware one reads the image's
// PE/COFF headers through the linker's __ImageBase, the host one reports the
// host object that holds the driver, as the simulated loader does.
#pragma once

#include "uefi/base.h"

namespace hw {

struct ImageExtent {
  UINT64 Base;
  UINT64 Size;  // SizeOfImage of the optional header
};

ImageExtent OwnImageExtent();

}  // namespace hw
