// The code the machine wakes into: a real-mode stub that the sleep program
// copies into a page below 1 MiB and names as the FACS firmware waking
// vector. The firmware's resume path replays the S3 boot script and then
// jumps to it in real mode, CS = page >> 4, IP = 0.
//
// Before it changes anything it reads 0:2.0's command dword and BAR0
// through CF8h/CFCh, switches to flat 32-bit protected mode (no paging) to
// read the dword at MarkerAddress, which may lie above 1 MiB, then sets up
// COM1 (3F8h, 8N1) and writes one line:
//
//   @rig s3-wake command XXXXh bar0 XXXXXXXXh marker XXXXXXXXh
//
// and halts. The source is e2e/s3/wake_stub.cpp.
#pragma once

#include <stddef.h>

#include "uefi/base.h"

// The stub's data, which the sleep program fills in its copy.
struct RIG_WAKE_STUB_DATA {
  UINT32 MarkerAddress;  // the dword reported as "marker"
};
static_assert(offsetof(RIG_WAKE_STUB_DATA, MarkerAddress) == 0);

extern "C" const UINT8 RigWakeStubStart[];
extern "C" const UINT8 RigWakeStubData[];  // a RIG_WAKE_STUB_DATA inside the stub
extern "C" const UINT8 RigWakeStubEnd[];

// The stub must fit the one page it is copied to, stack included.
constexpr UINTN kRigWakeStubPageSize = 4096;
