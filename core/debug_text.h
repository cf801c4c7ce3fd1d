// Texts the debug lines give for values that a bare number would hide: a
// status by its name, a GUID in full, a boot-script width by its name, an
// element as the hexadecimal digits of its size, a device path in the text
// form of the UEFI standard. Each is built into a buffer of its own for a
// "%s" of the line.
//
// Like the log itself, they have two back ends chosen when the image is
// linked: the debug one writes the texts, the release one (in
// core/debug_log_off.cpp) leaves every buffer empty, so that with the line
// calls link-time optimisation drops them too.
#pragma once

#include "uefi/base.h"
#include "uefi/device_path.h"
#include "uefi/status.h"

// "EFI_DEVICE_ERROR" for the statuses the driver meets, the value in
// hexadecimal ("8000000000000023h") for any other.
struct StatusText {
  char Text[24];
};
StatusText DebugStatus(EFI_STATUS Status);

// "AEA6B965-DCF5-4311-B4B8-0F12464494D2".
struct GuidText {
  char Text[40];
};
GuidText DebugGuid(const EFI_GUID& Guid);

// An EFI_BOOT_SCRIPT_WIDTH by its name, "EfiBootScriptWidthUint16", or in
// hexadecimal ("width Ch") where the standard names none.
struct WidthText {
  char Text[32];
};
WidthText DebugWidth(UINT32 Width);

// The element of Size bytes (1, 2, 4 or 8) at Value, little-endian, with as
// many digits as it has nibbles: "0006h".
struct ElementText {
  char Text[24];
};
ElementText DebugElement(const VOID* Value, UINT8 Size);

// The path as text, "PciRoot(0x0)/Pci(0x2,0x0)/AcpiAdr(0x80010160)"; nodes
// without a text form of their own as Path(type,subtype,data). Only a path
// the caller has found valid may be passed: it is walked to its end node.
// What does not fit the buffer ends in "...".
struct DevicePathText {
  char Text[112];
};
DevicePathText DebugDevicePath(const EFI_DEVICE_PATH_PROTOCOL* Path);
