// What the image needs installed before the DXE dispatcher may start it. The
// build turns this list into the image's dependency expression (every entry
// pushed, all of them AND-ed), so the dispatcher holds the image back until
// each of these protocols exists.
//
// A protocol belongs here when the image entry needs it at load time and has
// no other way to do its work without it:
// - a platform component that the entry locates and then relies on: the NVS
//   area, the EC, the panel platform hooks, the PCD database by token number
//   (the "LBC" adjustments) and EFI_PCD_PROTOCOL (where the S3 boot script
//   control block is published);
// - the architectural protocol behind each runtime service the entry calls:
//   GetVariable is served once the variable protocol is installed, SetVariable
//   once the variable write protocol is. The entry writes "ZorvikConfig" after
//   a graphics topology change and then power-cycles; a write lost to an early
//   start would show the change again on every boot.
// A protocol the entry locates but can do without stays out, because waiting
// for it would keep the image from ever starting on a notebook that does not
// have it: the power-cycle service (the entry shuts down instead), Legacy
// BIOS (there is no CSM), the IGD OpRegion (updated from a notification when
// it arrives), device path from text (the platform's console choice stands),
// the DXE SMM ready-to-lock notification and SMM Communication (the lock
// boxes are filled when SMM locks), and SMM Base2 (without it the driver
// runs outside SMRAM, as it does anyway).
#pragma once

#include "core/platform_components.h"
#include "uefi/base.h"
#include "uefi/pcd_protocol.h"

// DXE architectural protocols: installed by the variable driver once
// GetVariable, and then SetVariable, work in the runtime services table.
constexpr EFI_GUID EFI_VARIABLE_ARCH_PROTOCOL_GUID = {
    0x1E5668E2, 0x8481, 0x11D4, {0xBC, 0xF1, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81}};
constexpr EFI_GUID EFI_VARIABLE_WRITE_ARCH_PROTOCOL_GUID = {
    0x6441F818, 0x6362, 0x4E44, {0xB5, 0x70, 0x7D, 0xBA, 0x31, 0xDD, 0x24, 0x53}};

struct LoadDependency {
  const char* Name;
  EFI_GUID Guid;
};

inline constexpr LoadDependency kLoadDependencies[] = {
    {"NvsAreaProtocol", NVS_AREA_PROTOCOL::Guid},
    {"EcAccessProtocol", EC_ACCESS_PROTOCOL::Guid},
    {"PanelPlatformProtocol", PANEL_PLATFORM_PROTOCOL::Guid},
    {"PcdTokenNumberProtocol", PCD_TOKEN_NUMBER_PROTOCOL::Guid},
    {"EFI_PCD_PROTOCOL", EFI_PCD_PROTOCOL::Guid},
    {"EFI_VARIABLE_ARCH_PROTOCOL", EFI_VARIABLE_ARCH_PROTOCOL_GUID},
    {"EFI_VARIABLE_WRITE_ARCH_PROTOCOL", EFI_VARIABLE_WRITE_ARCH_PROTOCOL_GUID},
};
