// The platform's setup variables, as the setup program stores them.
#pragma once

#include "uefi/base.h"

constexpr EFI_GUID kSaSetupGuid = {0x72C5E28C, 0x7783, 0x43A1, {0x87, 0x67, 0xFA, 0xD7, 0x3F, 0xCC, 0xAF, 0xA4}};
// Vendor GUID of "ZorvikConfig" and "LBC"; the platform configuration
// protocol is installed under the same GUID.
constexpr EFI_GUID kZorvikConfigGuid = {0x2A4DC6B7, 0x41F5, 0x45DD, {0xB4, 0x6F, 0x2D, 0xD3, 0x34, 0xC1, 0xCF, 0x65}};
constexpr EFI_GUID kZorvikScratchDataGuid = {
    0x67C3208E, 0x4FCB, 0x498F, {0x97, 0x29, 0x07, 0x60, 0xBB, 0x41, 0x09, 0xA7}};

constexpr const CHAR16 kSaSetupName[] = u"SaSetup";
constexpr const CHAR16 kZorvikConfigName[] = u"ZorvikConfig";
constexpr const CHAR16 kZorvikScratchDataName[] = u"ZorvikScratchData";
constexpr const CHAR16 kLbcName[] = u"LBC";

constexpr UINTN kSaSetupSize = 495;
constexpr UINTN kZorvikConfigSize = 242;
constexpr UINTN kZorvikScratchDataSize = 49;
constexpr UINTN kLbcSize = 25;

// "SaSetup": the primary display setting read by console selection.
constexpr UINTN kSaSetupPrimaryDisplay = 255;

// "ZorvikConfig" bytes.
constexpr UINTN kZorvikConfigDisplaySetting = 14;   // bits 0-3: display setting
constexpr UINTN kZorvikConfigSwitchableState = 38;  // IsSwitchableGraphics at the last change
constexpr UINTN kZorvikConfigSwitchSelect = 52;     // 1: switch 1 on, 0: switch 2 on, else both off

// "LBC" byte 4: 1 selects the PCD values of the first configuration.
constexpr UINTN kLbcMode = 4;

// A read must cover every byte the driver uses; a shorter stored value
// counts as unreadable.
constexpr UINTN kSaSetupMinimumSize = kSaSetupPrimaryDisplay + 1;
constexpr UINTN kZorvikConfigMinimumSize = kZorvikConfigSwitchSelect + 1;
constexpr UINTN kLbcMinimumSize = kLbcMode + 1;
