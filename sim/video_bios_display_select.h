// The discrete GPU's video BIOS, its display-selection function: INT 10h
// with AX = 4F14h (VBE OEM extensions), BL = 95h and the sub-function in BH.
//
//   BX = 0095h   returns CL: the number of display devices
//   BX = 0295h   CX: a device below that number; returns CH: its state,
//                bit 0 set when the device may be selected
//   BX = 0795h   returns EDI: bit n set when device n may be selected
//   BX = 0695h   prepares a selection
//   BX = 0495h   CX: the device to drive; only after 0695h, and only once
//
// Each answer sets AX = 004Fh (supported, successful) and, as a real-mode
// BIOS is free to, leaves scratch values in registers its caller does not
// pass: the upper halves of EAX, EBX and ECX, and EDX and ESI, numbered by
// the call (see ScratchOf). So a caller that does not carry the registers
// from one call to the next shows in the next call's input. Other
// registers and the bytes of CX not named above come back as they went in.
//
// Strict: BL other than 95h, another sub-function, a device at or beyond the
// count, a selection without its preparation or a second selection is a
// violation, answered with AX = 014Fh (function failed) and nothing else
// changed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "sim/trace.h"
#include "uefi/legacy_bios.h"

namespace sim {

// What the video BIOS reports; a board field.
struct VideoBiosDisplays {
  uint8_t DeviceCount = 0;
  std::map<uint16_t, uint8_t> DeviceState;  // CH of 0295h by device; 0 for the others
  uint32_t SelectableMask = 0;              // EDI of 0795h
};

// What the video BIOS did during one boot. The calls themselves, with their
// registers, are recorded by the Legacy BIOS protocol's Int86.
struct DisplaySelectState {
  unsigned Answered = 0;  // calls so far, refused ones included
  bool Prepared = false;
  std::optional<uint16_t> Selected;
};

struct DisplaySelectScratch {
  uint16_t EaxHigh, EbxHigh, EcxHigh;
  uint32_t Edx, Esi;
};
// The scratch values left by the Call-th answer (counted from 1).
DisplaySelectScratch ScratchOf(unsigned Call);

// Answers one INT 10h call whose AX is 4F14h, in place.
void AnswerDisplaySelect(const VideoBiosDisplays& Displays, DisplaySelectState& State, EFI_IA32_REGISTER_SET& Regs,
                         Violations& Out);

}  // namespace sim
