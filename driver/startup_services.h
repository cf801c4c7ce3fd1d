// Start-up services around the image entry.
#pragma once

#include "uefi/base.h"
#include "uefi/status.h"

// Ticks per second of the time-stamp counter, published for other firmware.
constexpr EFI_GUID kTscFrequencyGuid = {0xDBA6A7E3, 0xBB57, 0x4BE7, {0x8A, 0xF8, 0xD5, 0x78, 0xDB, 0x7E, 0x56, 0x87}};

// The ACPI PM timer runs at 3.579545 MHz; 3579 ticks are about 1 ms.
constexpr UINT32 kPmTimerTicksPerMillisecond = 3579;

// How long the measurement waits for the PM timer to pass its target, in TSC
// ticks, before it gives up on a timer that does not count: a port that does
// not decode reads FFFFFFFFh, a stopped timer one frozen count, and neither
// ever passes it. A working timer passes it about 1 ms after the start, so
// 2^32 ticks run out on a working timer only with a TSC above 4 THz, or with
// the wait held up for over a second at 4 GHz (4.3 s at 1 GHz): far longer
// than an SMI takes (microseconds to a few milliseconds) or a hypervisor
// keeps a virtual processor off the CPU (tens of milliseconds). A timer that
// does not count costs those 1.1 s (4 GHz) to 4.3 s (1 GHz) once. The TSC
// bounds the time whatever a port read costs; a count of reads would not.
constexpr UINT64 kPmTimerWaitLimitTscTicks = 1ull << 32;

EFI_STATUS FindConfigurationTable(const EFI_GUID* Guid, const VOID** Table);
// The TSC ticks per second in *TicksPerSecond, or EFI_TIMEOUT (and nothing
// written) when the PM timer did not pass its target within
// kPmTimerWaitLimitTscTicks.
EFI_STATUS MeasureTscFrequency(UINT64* TicksPerSecond);
EFI_STATUS RegisterReadyToBootHandler(EFI_EVENT* Event);
