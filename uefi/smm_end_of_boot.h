// The two protocols the platform installs in the SMM protocol database when
// boot ends: one when the operating system loader calls ExitBootServices,
// the other at a legacy boot. Neither carries an interface.
#pragma once

#include "uefi/base.h"

constexpr EFI_GUID kSmmExitBootServicesNotifyGuid = {
    0x296EB418, 0xC4C8, 0x4E05, {0xAB, 0x59, 0x39, 0xE8, 0xAF, 0x56, 0xF0, 0x0A}};
constexpr EFI_GUID kSmmLegacyBootNotifyGuid = {
    0x85A8AB57, 0x0644, 0x4110, {0x85, 0x0F, 0x98, 0x13, 0x22, 0x04, 0x70, 0x70}};
