// The firmware's memory map, read into boot pool to tell what a range of
// physical memory is before anything reads it: an address another module
// hands over is trusted only where the map says the platform keeps it.
#pragma once

#include "uefi/base.h"

struct MEMORY_MAP {
  const UINT8* Descriptors;
  UINTN Size;            // bytes of descriptors
  UINTN DescriptorSize;  // the firmware's step from one descriptor to the next
};

// False when the firmware does not give the map (or gives one that cannot be
// walked); nothing is held then.
bool ReadMemoryMap(MEMORY_MAP* Map);
void FreeMemoryMap(const MEMORY_MAP& Map);

// Whether [Base, Base + Length) lies wholly in memory the platform keeps
// across boot and S3 resume: reserved or ACPI NVS, in one descriptor or in
// several that adjoin. Base + Length must not wrap.
bool InPlatformKeptMemory(const MEMORY_MAP& Map, UINT64 Base, UINT64 Length);
