// Machine-readable lines on the serial port, written through the firmware's
// serial I/O protocol: raw bytes, with no console wrapping or escape codes
// around them, so the host reads each line as it was written.
#pragma once

#include "e2e/firmware/text_line.h"
#include "uefi/boot_services.h"

// Every line starts with this tag, which nothing else on the port prints.
constexpr char kRigLineTag[] = "@rig ";

// Finds the serial port; false when the firmware has none yet, as while the
// DXE dispatcher runs.
bool OpenSerialLines(EFI_BOOT_SERVICES* BootServices);

// Writes the tag, the line and CR LF: through the serial I/O protocol once
// the firmware has it, before that straight to COM1's UART.
void WriteSerialLine(const TextLine& Line);

// Bytes as "<record> <offset> <hex>" lines of up to 64 bytes each, the
// offset in four hexadecimal digits.
void PrintBytes(const char* Record, const UINT8* Bytes, UINTN Size);
