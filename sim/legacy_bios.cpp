/*
 * Answers the driver's INT 10h calls through a protocol table in which every slot but Int86's
 * reports a violation. A call enters at the free function Int86, which finds the current
 * notebook's LegacyBios and hands over to the member of the same name. That one copies the
 * registers, picks an answer by interrupt and AX, and leaves the outcome in the caller's own
 * register set. The finished record joins the call list only at the end, after the answer and
 * fault injection.
 */
#include "sim/legacy_bios.h"

#include <cstring>
#include <string>
#include <utility>

#include "sim/notebook.h"

namespace sim {
namespace {

constexpr uint8_t kVideoInterrupt = 0x10;
constexpr uint16_t kVbeDdc = 0x4F15;
constexpr uint16_t kVbeOemExtensions = 0x4F14;
constexpr uint8_t kDdcReadEdid = 0x01;
constexpr uint16_t kVbeSuccess = 0x004F;
constexpr uint16_t kVbeFailed = 0x014F;
constexpr size_t kEdidBlockBytes = 128;

std::string Registers(const EFI_IA32_REGISTER_SET& R) {
  return "AX " + Hex(R.X.AX) + ", BX " + Hex(R.X.BX) + ", CX " + Hex(R.X.CX) + ", DX " + Hex(R.X.DX) + ", ES " +
         Hex(R.X.ES) + ", DI " + Hex(R.X.DI);
}

// "LegacyBios.Int86(10h, AX 4F15h, ...)": the call as it was made, for the
// trace and for what the BIOS refuses in it.
std::string CallText(const Int86Call& Record) {
  return "LegacyBios.Int86(" + Hex(Record.Interrupt) + ", " + Registers(Record.Before) + ")";
}

BOOLEAN EFIAPI Int86(EFI_LEGACY_BIOS_PROTOCOL* This, UINT8 BiosInt, EFI_IA32_REGISTER_SET* Regs) {
  Notebook& N = CurrentNotebook();
  return N.Display().Bios().Int86(N, This, BiosInt, Regs);
}

// One instantiation per slot, so that the report can tell which member was called; Index counts
// pointers from the start of the table.
template <int Index>
EFI_STATUS EFIAPI UnexpectedMember() {
  CurrentNotebook().GetViolations().Report("unexpected call of EFI_LEGACY_BIOS_PROTOCOL member " +
                                           std::to_string(Index));
  return EFI_UNSUPPORTED;
}

// Indices start at 0 but slot 0 is left for Int86: a table of 4 members gets indices 0 to 2, which
// fill slots 1 to 3.
template <int... Indices>
void FillUnexpectedMembers(void** Slots, std::integer_sequence<int, Indices...>) {
  ((Slots[Indices + 1] = reinterpret_cast<void*>(&UnexpectedMember<Indices + 1>)), ...);
}

}  // namespace

LegacyBios::LegacyBios(const BoardLegacyBios& Config) : config_(Config) {
  // Holds only while the protocol consists of nothing but pointer-sized members.
  constexpr size_t kMembers = sizeof(EFI_LEGACY_BIOS_PROTOCOL) / sizeof(void*);
  FillUnexpectedMembers(reinterpret_cast<void**>(&protocol_), std::make_integer_sequence<int, kMembers - 1>());
  // Needs the sim:: prefix, since a plain Int86 here would name the member function.
  protocol_.Int86 = sim::Int86;
}

BOOLEAN LegacyBios::Int86(Notebook& N, EFI_LEGACY_BIOS_PROTOCOL* This, UINT8 Interrupt, EFI_IA32_REGISTER_SET* Regs) {
  constexpr std::string_view kName = "LegacyBios.Int86";
  if (Regs == nullptr) {
    N.GetTrace().RecordWith([&] { return std::string(kName) + "(" + Hex(Interrupt) + ", NULL)"; });
    N.GetViolations().Report(std::string(kName) + " without a register set");
    // Leaves before the fault count and the call list, so such a call does not shift the N of a
    // planned failure.
    return TRUE;
  }
  Int86Call Record{This == &protocol_, Interrupt, *Regs, {}, FALSE, {}};
  const size_t Entry = N.GetTrace().BeginWith([&] { return CallText(Record); });
  if (!Record.ThisWasProtocol) N.GetViolations().Report(CallText(Record) + ": called with a wrong This pointer");

  if (Interrupt != kVideoInterrupt) {
    N.GetViolations().Report(CallText(Record) + ": interrupt not modeled");
    Regs->X.AX = kVbeFailed;
  } else if (Regs->X.AX == kVbeDdc) {
    AnswerDdc(N, *Regs, Record);
  } else if (Regs->X.AX == kVbeOemExtensions) {
    AnswerDisplaySelect(config_.Displays, display_select_, *Regs, N.GetViolations());
  } else {
    N.GetViolations().Report(CallText(Record) + ": video BIOS function not modeled");
    Regs->X.AX = kVbeFailed;
  }

  if (auto Injected = N.GetFaults().Hit(kName)) Record.Result = static_cast<BOOLEAN>(*Injected);
  Record.After = *Regs;
  calls_.push_back(Record);
  N.GetTrace().CompleteWith(Entry, [&] { return Hex(Record.Result) + ", AX " + Hex(Regs->X.AX); });
  return Record.Result;
}

void LegacyBios::AnswerDdc(Notebook& N, EFI_IA32_REGISTER_SET& Regs, Int86Call& Record) {
  if (Regs.H.BL != kDdcReadEdid || Regs.X.DX != 0) {
    N.GetViolations().Report(CallText(Record) + ": only reading EDID block 0 (BL 01h, DX 0h) is modeled");
    Regs.X.AX = kVbeFailed;
    return;
  }
  // ES 9000h with DI F000h gives 90000h + F000h = 9F000h. The largest sum is 10FFEFh, past 1 MiB,
  // hence the separate limit below.
  const uint64_t Buffer = (static_cast<uint64_t>(Regs.X.ES) << 4) + Regs.X.DI;
  bool InLowPage = false;
  for (const auto& [Base, Block] : N.GetMemory().PageBlocks()) {
    // One allocation must hold all 128 bytes: with a single page at 9F000h, the last start
    // accepted is 9FF80h.
    InLowPage |= Buffer >= Base && Buffer + kEdidBlockBytes <= Base + Block.Pages * EFI_PAGE_SIZE;
  }
  if (!InLowPage || Buffer + kEdidBlockBytes > kRealModeLimit) {
    N.GetViolations().Report(CallText(Record) + ": ES:DI " + Hex(Buffer) +
                             " is not inside an allocated page below 1 MiB");
    Regs.X.AX = kVbeFailed;
    return;
  }
  // The address is used directly as a host pointer, so the range check has to come first.
  const auto* At = reinterpret_cast<const uint8_t*>(Buffer);
  Record.DdcBufferAtCall.assign(At, At + kEdidBlockBytes);
  Regs.X.AX = config_.DdcStatus;
  if (Regs.X.AX != kVbeSuccess && !config_.DdcWritesOnFailure) return;
  std::vector<uint8_t> Edid = config_.DdcEdid;
  // Cuts a longer block to 128 bytes as well as padding a shorter one.
  Edid.resize(kEdidBlockBytes, 0);
  std::memcpy(reinterpret_cast<void*>(Buffer), Edid.data(), kEdidBlockBytes);
}

}  // namespace sim
