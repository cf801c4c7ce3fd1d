/*
 * Answers one display-selection call by changing the caller's registers in place. Refusal decides
 * first and changes nothing, so a refused call leaves the selection state alone and alters only
 * AX. A served call then runs its sub-function, updates the state kept across the boot and gets
 * scratch values numbered by the call count.
 */
#include "sim/video_bios_display_select.h"

#include <string>

namespace sim {
namespace {

constexpr uint16_t kVbeSupportedSuccess = 0x004F;
constexpr uint16_t kVbeFailed = 0x014F;
constexpr uint8_t kDisplaySelectBl = 0x95;

std::string DisplaySelectCall(const EFI_IA32_REGISTER_SET& Regs) {
  return "VideoBios.DisplaySelect(BX " + Hex(Regs.X.BX) + ", CX " + Hex(Regs.X.CX) + ")";
}

// The refusal reason, or nullptr when the call is served.
const char* Refusal(const VideoBiosDisplays& Displays, const DisplaySelectState& State,
                    const EFI_IA32_REGISTER_SET& Regs) {
  if (Regs.H.BL != kDisplaySelectBl) return "BL is not 95h";
  switch (Regs.H.BH) {
    case 0x00:
    case 0x07:
    case 0x06:
      return nullptr;
    case 0x02:
      // The whole of CX is compared: a count of 3 serves devices 0 to 2, and a count of 0 serves
      // none.
      return Regs.X.CX < Displays.DeviceCount ? nullptr : "device beyond the device count";
    case 0x04:
      if (Regs.X.CX >= Displays.DeviceCount) return "device beyond the device count";
      if (!State.Prepared) return "selection without 0695h before it";
      if (State.Selected) return "a second selection";
      return nullptr;
    default:
      return "sub-function not modeled";
  }
}

}  // namespace

// Call 3 gives A003h, B003h, C003h, D0D00003h and 5E5E0003h. The leading digit tells the 16-bit
// registers apart as long as the count stays below 1000h.
DisplaySelectScratch ScratchOf(unsigned Call) {
  const uint16_t N = static_cast<uint16_t>(Call);
  return {static_cast<uint16_t>(0xA000 | N), static_cast<uint16_t>(0xB000 | N), static_cast<uint16_t>(0xC000 | N),
          0xD0D00000u | N, 0x5E5E0000u | N};
}

void AnswerDisplaySelect(const VideoBiosDisplays& Displays, DisplaySelectState& State, EFI_IA32_REGISTER_SET& Regs,
                         Violations& Out) {
  // Counted before the check, so a refused call uses up a number too: after one refusal, the next
  // answer carries scratch values for call 2.
  ++State.Answered;
  if (const char* Refused = Refusal(Displays, State, Regs)) {
    Out.Report(DisplaySelectCall(Regs) + ": " + Refused);
    Regs.X.AX = kVbeFailed;
  } else {
    switch (Regs.H.BH) {
      case 0x00:
        Regs.H.CL = Displays.DeviceCount;
        break;
      case 0x02: {
        const uint16_t Device = Regs.X.CX;  // a copy: the register set is packed
        auto It = Displays.DeviceState.find(Device);
        // Only CH is replaced; CL still holds the low byte of the device number.
        Regs.H.CH = It == Displays.DeviceState.end() ? 0 : It->second;
        break;
      }
      case 0x07:
        Regs.E.EDI = Displays.SelectableMask;
        break;
      case 0x06:
        State.Prepared = true;
        break;
      case 0x04:
        // The braces make a temporary copy, since the optional's assignment takes a reference and
        // a packed field cannot be bound to one.
        State.Selected = uint16_t{Regs.X.CX};
        break;
    }
    const DisplaySelectScratch Scratch = ScratchOf(State.Answered);
    Regs.X.AX = kVbeSupportedSuccess;
    Regs.X.ReservedAX = Scratch.EaxHigh;
    Regs.X.ReservedBX = Scratch.EbxHigh;
    Regs.X.ReservedCX = Scratch.EcxHigh;
    Regs.E.EDX = Scratch.Edx;
    Regs.E.ESI = Scratch.Esi;
  }
}

}  // namespace sim
