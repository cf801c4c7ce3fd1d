// CMOS byte 72h: the boot status the main sequence leaves for the video
// BIOS display selection, which runs later in the same boot.
#pragma once

#include "uefi/base.h"

constexpr UINT8 kCmosIndexPort = 0x70;
constexpr UINT8 kCmosDataPort = 0x71;
constexpr UINT8 kCmosBootStatusByte = 0x72;

constexpr UINT8 kBootStatusDisplaySettingMask = 0x0F;
constexpr UINT8 kBootStatusLidOpen = 0x10;
constexpr UINT8 kBootStatusPlatformFlag = 0x20;
