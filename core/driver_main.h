// The driver's main sequence, run once by the image entry.
#pragma once

#include "uefi/status.h"

// CMOS byte 72h: boot status for the video BIOS display selection.
constexpr UINT8 kCmosIndexPort = 0x70;
constexpr UINT8 kCmosDataPort = 0x71;
constexpr UINT8 kCmosBootStatusByte = 0x72;

constexpr UINT8 kBootStatusDisplaySettingMask = 0x0F;
constexpr UINT8 kBootStatusLidOpen = 0x10;
constexpr UINT8 kBootStatusPlatformFlag = 0x20;

EFI_STATUS DriverMain();
