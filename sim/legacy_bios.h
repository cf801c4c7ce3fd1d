// The CSM's EFI_LEGACY_BIOS_PROTOCOL with the video BIOS behind INT 10h.
// Int86 records every call with the whole register set before and after,
// and answers two VBE functions, chosen by AX:
//   4F15h  VBE/DDC: BL = 01h reads EDID block DX (only block 0 is modeled)
//          into ES:DI. AX comes back as the board's status, and only when
//          that is 004Fh (supported, successful) are the board's 128 bytes
//          written to ES:DI, which must lie inside an allocated page below
//          1 MiB; a board whose BIOS leaves what it read there also after a
//          failed read writes them whatever the status. The other registers
//          come back as they went in.
//   4F14h  the display selection, answered by sim/video_bios_display_select.h.
// Anything else (another interrupt, another function, another DDC
// sub-function or block, a buffer the BIOS could not reach) is a violation
// and is answered with AX = 014Fh, nothing written.
//
// Trace, fault name "LegacyBios.Int86":
//   "LegacyBios.Int86(10h, AX 4F15h, BX 1h, CX 800h, DX 0h, ES 9000h, DI F000h) -> 0h, AX 4Fh"
// An injected value replaces only Int86's BOOLEAN result: the video BIOS
// still runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/video_bios_display_select.h"
#include "uefi/legacy_bios.h"

namespace sim {

class Notebook;

// The board's CSM; the display selection keeps its fields in Displays.
struct BoardLegacyBios {
  bool Present = false;
  uint16_t DdcStatus = 0x004F;   // AX after AX = 4F15h
  std::vector<uint8_t> DdcEdid;  // the 128 bytes written on success; missing bytes are 0
  // A transfer that failed part way, or a block that failed the BIOS's own
  // check: DdcEdid is written to ES:DI whatever DdcStatus reports.
  bool DdcWritesOnFailure = false;
  VideoBiosDisplays Displays;
};

struct Int86Call {
  bool ThisWasProtocol;
  uint8_t Interrupt;
  EFI_IA32_REGISTER_SET Before;
  EFI_IA32_REGISTER_SET After;
  BOOLEAN Result;
  // A DDC read: the 128 bytes at ES:DI as the caller handed them over.
  std::vector<uint8_t> DdcBufferAtCall;
};

class LegacyBios {
 public:
  static constexpr uint64_t kRealModeLimit = 0x100000;

  // Config must outlive the BIOS, as the notebook's board does.
  explicit LegacyBios(const BoardLegacyBios& Config);
  LegacyBios(const LegacyBios&) = delete;
  LegacyBios& operator=(const LegacyBios&) = delete;

  EFI_LEGACY_BIOS_PROTOCOL* Protocol() { return &protocol_; }
  const std::vector<Int86Call>& Calls() const { return calls_; }
  const DisplaySelectState& DisplaySelect() const { return display_select_; }

  // The work behind the protocol's Int86.
  BOOLEAN Int86(Notebook& N, EFI_LEGACY_BIOS_PROTOCOL* This, UINT8 Interrupt, EFI_IA32_REGISTER_SET* Regs);

 private:
  void AnswerDdc(Notebook& N, EFI_IA32_REGISTER_SET& Regs, Int86Call& Record);

  const BoardLegacyBios& config_;
  EFI_LEGACY_BIOS_PROTOCOL protocol_{};
  std::vector<Int86Call> calls_;
  DisplaySelectState display_select_;
};

}  // namespace sim
