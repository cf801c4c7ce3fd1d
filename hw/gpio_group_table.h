// The GPIO groups of each PCH series: where a group's pad configuration
// registers lie in its community's private configuration window.
#pragma once

#include "uefi/base.h"

struct GpioGroupEntry {
  UINT8 CommunityPortId;  // selects the community's window
  // Offset of pad 0's configuration dword 0 in the community window; each
  // pad has two configuration dwords.
  UINT32 PadConfigBase;
  UINT32 PadCount;
};

struct GpioGroupTable {
  const GpioGroupEntry* Groups;
  UINT32 GroupCount;
};

// Series 2 has its own table; series 1, and any series not known, the other.
GpioGroupTable GpioGetGroupTable();
