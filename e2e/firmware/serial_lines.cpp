#include "e2e/firmware/serial_lines.h"

#include "core/memory.h"
#include "e2e/firmware/uefi_interfaces.h"
#include "hw/cpu.h"

namespace {

EFI_BOOT_SERVICES* gBootServices;
EFI_SERIAL_IO_PROTOCOL* gSerialPort;

// COM1's 16550, for lines written while the DXE dispatcher runs: the serial
// I/O protocol comes only when the boot manager connects the consoles, and
// until then nothing else writes to the port.
constexpr UINT16 kCom1Data = 0x3F8;
constexpr UINT16 kCom1LineStatus = 0x3FD;
constexpr UINT8 kTransmitHoldingEmpty = 0x20;
constexpr UINTN kUartPolls = 100000;

bool FindSerialPort() {
  VOID* Interface = nullptr;
  if (gBootServices == nullptr ||
      gBootServices->LocateProtocol(&EFI_SERIAL_IO_PROTOCOL::Guid, nullptr, &Interface).IsError()) {
    return false;
  }
  gSerialPort = static_cast<EFI_SERIAL_IO_PROTOCOL*>(Interface);
  return true;
}

void WriteToUart(const char* Bytes, UINTN Length) {
  for (UINTN Index = 0; Index < Length; ++Index) {
    for (UINTN Poll = 0; Poll < kUartPolls && (hw::IoRead8(kCom1LineStatus) & kTransmitHoldingEmpty) == 0; ++Poll) {
      hw::CpuPause();
    }
    hw::IoWrite8(kCom1Data, static_cast<UINT8>(Bytes[Index]));
  }
}

}  // namespace

bool OpenSerialLines(EFI_BOOT_SERVICES* BootServices) {
  gBootServices = BootServices;
  return FindSerialPort();
}

// One write per line, so no other output on the port lands inside it.
void WriteSerialLine(const TextLine& Line) {
  char Bytes[sizeof(kRigLineTag) + TextLine::kCapacity + 2];
  UINTN Length = sizeof(kRigLineTag) - 1;
  CopyBytes(Bytes, kRigLineTag, Length);
  CopyBytes(Bytes + Length, Line.Data(), Line.Length());
  Length += Line.Length();
  Bytes[Length++] = '\r';
  Bytes[Length++] = '\n';

  if (gSerialPort == nullptr && !FindSerialPort()) {
    WriteToUart(Bytes, Length);
    return;
  }
  const char* Next = Bytes;
  while (Length > 0) {
    UINTN Written = Length;
    if (gSerialPort->Write(gSerialPort, &Written, Next).IsError() || Written == 0) return;
    Next += Written;
    Length -= Written;
  }
}

void PrintBytes(const char* Record, const UINT8* Bytes, UINTN Size) {
  constexpr UINTN kBytesPerLine = 64;
  for (UINTN Offset = 0; Offset < Size; Offset += kBytesPerLine) {
    const UINTN Count = Size - Offset < kBytesPerLine ? Size - Offset : kBytesPerLine;
    TextLine Line;
    WriteSerialLine(Line.Text(Record).Text(" ").HexDigits(Offset, 4).Text(" ").Bytes(Bytes + Offset, Count));
  }
}
