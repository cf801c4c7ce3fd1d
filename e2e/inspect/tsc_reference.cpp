// The TSC's rate measured against the RTC, a clock the driver never reads:
// the TSC ticks between two consecutive changes of the RTC's seconds.
#include "core/boot_status_byte.h"
#include "e2e/inspect/inspection.h"
#include "hw/cpu.h"

namespace {

constexpr UINT8 kRtcSeconds = 0x00;
constexpr UINT8 kRtcStatusA = 0x0A;
constexpr UINT8 kRtcUpdateInProgress = 0x80;  // status A bit 7

UINT8 ReadCmos(UINT8 Index) {
  hw::IoWrite8(kCmosIndexPort, Index);
  return hw::IoRead8(kCmosDataPort);
}

// The seconds register is stable only while no update is in progress.
UINT8 ReadRtcSeconds() {
  while ((ReadCmos(kRtcStatusA) & kRtcUpdateInProgress) != 0) hw::CpuPause();
  return ReadCmos(kRtcSeconds);
}

UINT64 TscAtNextSecond() {
  const UINT8 Seconds = ReadRtcSeconds();
  while (ReadRtcSeconds() == Seconds) hw::CpuPause();
  return hw::ReadTimeStampCounter();
}

}  // namespace

void PrintReferenceTscFrequency() {
  const UINT64 Start = TscAtNextSecond();
  const UINT64 End = TscAtNextSecond();
  TextLine Line;
  WriteSerialLine(Line.Text("tsc-reference rtc-second ").Decimal(End - Start));
}
