// Start-up services around the image entry.
#pragma once

#include "uefi/base.h"
#include "uefi/status.h"

// Ticks per second of the time-stamp counter, published for other firmware.
constexpr EFI_GUID kTscFrequencyGuid = {0xDBA6A7E3, 0xBB57, 0x4BE7, {0x8A, 0xF8, 0xD5, 0x78, 0xDB, 0x7E, 0x56, 0x87}};

// The ACPI PM timer runs at 3.579545 MHz; 3579 ticks are about 1 ms.
constexpr UINT32 kPmTimerTicksPerMillisecond = 3579;

EFI_STATUS FindConfigurationTable(const EFI_GUID* Guid, const VOID** Table);
UINT64 MeasureTscFrequency();
EFI_STATUS RegisterReadyToBootHandler(EFI_EVENT* Event);
