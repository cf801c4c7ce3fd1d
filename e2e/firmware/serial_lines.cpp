/*
 * Sends tagged text lines to the serial port. OpenSerialLines stores the interface that
 * WriteSerialLine then uses for each line.
 */
#include "e2e/firmware/serial_lines.h"

#include "core/memory.h"
#include "e2e/firmware/uefi_interfaces.h"

namespace {

EFI_SERIAL_IO_PROTOCOL* gSerialPort;

}  // namespace

bool OpenSerialLines(EFI_BOOT_SERVICES* BootServices) {
  VOID* Interface = nullptr;
  if (BootServices->LocateProtocol(&EFI_SERIAL_IO_PROTOCOL::Guid, nullptr, &Interface).IsError()) return false;
  gSerialPort = static_cast<EFI_SERIAL_IO_PROTOCOL*>(Interface);
  return true;
}

// One write per line, so no other output on the port lands inside it.
void WriteSerialLine(const TextLine& Line) {
  if (gSerialPort == nullptr) return;
  // The tag's sizeof counts its NUL, so a full line with CR LF still leaves one byte spare.
  char Bytes[sizeof(kRigLineTag) + TextLine::kCapacity + 2];
  UINTN Length = sizeof(kRigLineTag) - 1;
  CopyBytes(Bytes, kRigLineTag, Length);
  CopyBytes(Bytes + Length, Line.Data(), Line.Length());
  Length += Line.Length();
  Bytes[Length++] = '\r';
  Bytes[Length++] = '\n';

  const char* Next = Bytes;
  while (Length > 0) {
    UINTN Written = Length;
    // Written comes back as the count the port took; stopping at zero keeps a stuck port from
    // looping forever.
    if (gSerialPort->Write(gSerialPort, &Written, Next).IsError() || Written == 0) return;
    Next += Written;
    Length -= Written;
  }
}
