// Boots the driver on a simulated notebook and prints what it did.
//
//   zorvik-run [board.json]
//
// Without a board file the embedded default board is used. The exit status
// is 0 when the boot raised no violation.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/setup_variables.h"
#include "driver/startup_services.h"
#include "hw/board_profile.h"
#include "sim/board.h"
#include "sim/boot_script_decoder.h"
#include "sim/notebook.h"
#include "sim/uefi_text.h"
#include "sim/whole_boot.h"
#include "tools/console_report.h"
#include "tools/display_report.h"
#include "tools/legacy_display_report.h"
#include "tools/ready_to_boot_report.h"

namespace {

using sim::Hex;

void Heading(const char* Title) { std::printf("\n%s\n", Title); }

std::string Bytes(const uint8_t* Data, size_t Length) {
  std::string Out;
  // Room for a space, two digits and the terminating NUL.
  char Buffer[4];
  for (size_t i = 0; i < Length; ++i) {
    std::snprintf(Buffer, sizeof(Buffer), "%s%02X", i == 0 ? "" : " ", Data[i]);
    Out += Buffer;
  }
  return Out;
}

// Shows a field with whether the driver changed it.
void Field(sim::Notebook& N, const char* Name, size_t Offset, size_t Length) {
  const uint8_t* Now = N.NvsRegion().Data() + Offset;
  bool Changed = false;
  // Compares contents, not accesses: a write that stores the value a byte had at the start leaves
  // the field shown as untouched.
  for (size_t i = 0; i < Length; ++i) Changed |= Now[i] != N.NvsRegion().Initial(Offset + i);
  std::string Value;
  if (Length <= 4) {
    uint32_t V = 0;
    // Assembles little-endian bytes, so 34 12 gives 1234h. The cast comes before the shift because
    // a byte of 80h or more shifted by 24 would not fit in a signed int.
    for (size_t i = 0; i < Length; ++i) V |= uint32_t(Now[i]) << (8 * i);
    Value = Hex(V);
  } else {
    // Up to 24 bytes are shown whole, so PanelRecord appears in full. The 128-byte PanelEdid is
    // cut to its first 16 bytes, and the byte that marked it as written may lie beyond them.
    Value = Bytes(Now, Length > 24 ? 16 : Length) + (Length > 24 ? " ..." : "");
  }
  std::printf("  %-19s %5s  %-10s %s\n", Name, Hex(Offset).c_str(), Changed ? "written" : "untouched",
              Changed ? Value.c_str() : "");
}

void ReportTopology(sim::Notebook& N) {
  const uint8_t Mode = N.NvsArea()->GraphicsMode;
  std::printf("  GraphicsMode %s: %s", Hex(Mode).c_str(),
              (Mode & kGraphicsModeSwitchable) ? "switchable graphics" : "integrated GPU only (not switchable)");
  // The two GPU presence bits are reported only when the switchable bit is set.
  if (Mode & kGraphicsModeSwitchable) {
    std::printf(", integrated GPU %s, discrete GPU behind the PEG port %s",
                (Mode & kGraphicsModeIntegratedGpu) ? "present" : "absent",
                (Mode & kGraphicsModeDiscreteGpu) ? "present" : "absent");
  }
  std::printf("\n");
}

// The last argument of each call is the field's length in bytes, written by hand. It has to follow
// the structure if a field there changes its width, or the comparison covers too few bytes or runs
// into the next field.
void ReportNvs(sim::Notebook& N) {
  Field(N, "DgpuDeviceId", offsetof(PLATFORM_NVS_AREA, DgpuDeviceId), 4);
  Field(N, "DisplayFeatures", offsetof(PLATFORM_NVS_AREA, DisplayFeatures), 2);
  Field(N, "PanelIndex", offsetof(PLATFORM_NVS_AREA, PanelIndex), 1);
  Field(N, "DisplayControlByte", offsetof(PLATFORM_NVS_AREA, DisplayControlByte), 1);
  Field(N, "PanelHookFlags", offsetof(PLATFORM_NVS_AREA, PanelHookFlags), 1);
  Field(N, "GraphicsMode", offsetof(PLATFORM_NVS_AREA, GraphicsMode), 1);
  Field(N, "PanelHActive", offsetof(PLATFORM_NVS_AREA, PanelHActive), 2);
  Field(N, "PanelRecord", offsetof(PLATFORM_NVS_AREA, PanelRecord), 24);
  Field(N, "PanelEdid", offsetof(PLATFORM_NVS_AREA, PanelEdid), 128);
}

void ReportCmos(sim::Notebook& N) {
  const uint8_t Byte = N.GetMachine().Cmos(0x72);
  // A byte of 32h reads as display setting 2, lid open and platform flag set. Bits 6 and 7 show
  // only in the hexadecimal value.
  std::printf("  CMOS 72h = %s: display setting %u, lid %s, platform flag %s\n", Hex(Byte).c_str(), Byte & 0x0F,
              (Byte & 0x10) ? "open" : "closed", (Byte & 0x20) ? "set" : "clear");
}

// Compares the variable store after the boot with the board's list from before it, in both
// directions: the first loop finds created and rewritten variables, the second the deleted ones. A
// variable both created and deleted during the boot appears in neither and shows only in the
// access counts.
void ReportVariables(sim::Notebook& N, const sim::Board& Before) {
  for (const auto& [Key, V] : N.GetVariables().All()) {
    EFI_GUID Guid{};
    // The store's key carries the GUID in text form, while the board's list is compared as
    // EFI_GUID.
    sim::ParseGuid(Key.second, &Guid);
    std::string State = "unchanged";
    bool Existed = false;
    for (const auto& Old : Before.Variables) {
      if (Old.Name == Key.first && Old.Guid == Guid) {
        Existed = true;
        // Only the data decides this, so a write of identical data, or a change of attributes
        // alone, still counts as unchanged.
        if (Old.Data != V.Data) State = "rewritten";
      }
    }
    if (!Existed) State = "created";
    std::printf("  %-18s %-22s attributes %s, %4zu bytes, %s\n", sim::Utf16ToUtf8(Key.first.c_str()).c_str(),
                sim::GuidName(Guid).c_str(), Hex(V.Attributes).c_str(), V.Data.size(), State.c_str());
  }
  for (const auto& Old : Before.Variables) {
    if (N.GetVariables().Find(Old.Name, Old.Guid) == nullptr) {
      std::printf("  %-18s %-22s deleted\n", sim::Utf16ToUtf8(Old.Name.c_str()).c_str(), sim::GuidName(Old.Guid).c_str());
    }
  }
  // Deletions are writes; only those that reached flash are non-volatile.
  std::printf("  this boot: reads %zu, writes %zu, non-volatile writes %llu\n",
              N.GetTrace().Filter({"RT.GetVariable("}).size(), N.GetTrace().Filter({"RT.SetVariable("}).size(),
              static_cast<unsigned long long>(N.GetVariables().NonVolatileWrites()));
}

// Pool the driver held at once at its peak, and what is still allocated at
// the end (the TSC frequency table belongs to the firmware from its
// installation on).
void ReportPool(sim::Notebook& N) {
  std::printf("  peak held during the boot: %llu bytes; still allocated at the end: %llu bytes\n",
              static_cast<unsigned long long>(N.GetMemory().PeakPoolBytes()),
              static_cast<unsigned long long>(N.GetMemory().PoolBytesInUse()));
}

// Walks the tokens the board defined before the boot, so a token outside that list is not
// reported. The old value is printed when the token was written, even if the new value equals it.
void ReportPcd(sim::Notebook& N, const sim::Board& Before) {
  for (const auto& [Token, Value] : Before.PcdTokens) {
    const uint64_t Now = N.PcdToken(Token);
    std::printf("  token %-3llu %s%s\n", static_cast<unsigned long long>(Token), Hex(Now).c_str(),
                N.PcdTokenWritten(Token) ? ("  (set; was " + Hex(Value) + ")").c_str() : "");
  }
}

void ReportTsc(sim::Notebook& N) {
  const void* Table = N.ConfigurationTable(kTscFrequencyGuid);
  if (Table == nullptr) {
    std::printf("  not installed\n");
    return;
  }
  uint64_t Hz;
  // Takes the first eight bytes of the table as the frequency. Copying them avoids assuming that
  // the table's address is aligned for a uint64_t.
  std::memcpy(&Hz, Table, sizeof(Hz));
  std::printf("  %llu ticks per second (the board's TSC runs at %llu)\n", static_cast<unsigned long long>(Hz),
              static_cast<unsigned long long>(N.GetBoard().TscHz));
}

void ReportEvents(sim::Notebook& N) {
  if (N.GetEvents().All().empty()) std::printf("  none\n");
  for (const auto& E : N.GetEvents().All()) {
    // An event without a group has a null Group, which must be tested before it is dereferenced
    // for its name.
    std::printf("  event %llu: type %s, TPL %s%s\n", static_cast<unsigned long long>(E->Serial), Hex(E->Type).c_str(),
                Hex(E->NotifyTpl).c_str(), E->Group ? (", group " + sim::GuidName(*E->Group)).c_str() : "");
  }
}

// A control block's fields and the table it describes, entry by entry.
void ReportControlBlock(uint64_t Address) {
  const sim::BootScriptControlFields C = sim::ReadBootScriptControl(Address);
  std::printf("  control block at %s: ScriptBase %s, ScriptLength %s, ScriptPages %u, Locked %u\n", Hex(Address).c_str(),
              Hex(C.ScriptBase).c_str(), Hex(C.ScriptLength).c_str(), C.ScriptPages, C.Locked);
  std::printf("  SmmCopy %u, EndOfBootSaved %u, EndOfBootLength %s, SavedCopyMarker %u\n", C.SmmCopy, C.EndOfBootSaved,
              Hex(C.EndOfBootLength).c_str(), C.SavedCopyMarker);
  // Without a table there is nothing to decode, so this returns before the decoder is given the
  // control block.
  if (C.ScriptBase == 0) {
    std::printf("  no table: no entry was recorded\n");
    return;
  }
  const sim::DecodedBootScript Script = sim::DecodeBootScriptOf(Address);
  std::printf("  table %s, TotalLength %s, %zu entries\n",
              Script.Terminated ? "closed" : "open (no terminator yet)", Hex(Script.TotalLength).c_str(),
              Script.Entries.size());
  for (size_t i = 0; i < Script.Entries.size(); ++i) {
    std::printf("  %3zu  %s\n", i + 1, sim::Describe(Script.Entries[i]).c_str());
  }
  // Printed after the entries, so whatever could be decoded is still shown when the table turns
  // out to be malformed.
  if (!Script.Error.empty()) std::printf("  malformed: %s\n", Script.Error.c_str());
}

void ReportBootScript(sim::Notebook& N) {
  const uint64_t Address = sim::DxeBootScriptControlAddress(N);
  if (Address == 0) {
    std::printf("  no control block (PCD entry 30000h of BootScriptPcdTokenSpaceGuid is 0 or missing)\n");
    return;
  }
  ReportControlBlock(Address);
}

// Joins the names with commas. The separator goes in front of each name but the first, which is
// recognised by the text still being empty; an empty list gives "none".
std::string GuidList(const std::vector<EFI_GUID>& Guids) {
  std::string Out;
  for (const EFI_GUID& Guid : Guids) Out += (Out.empty() ? "" : ", ") + sim::GuidName(Guid);
  return Out.empty() ? "none" : Out;
}

// For a driver loaded inside SMRAM: its SMM notifications, what the platform
// installed in SMM, and the SMRAM copy of the control block as the lifecycle
// left it, with the table as that copy describes it.
void ReportSmramMirror(sim::Notebook& N) {
  std::vector<EFI_GUID> Registered;
  // Keeps the order of the notification list, and a protocol registered twice is named twice.
  for (const sim::SmmNotification& R : N.GetSmmCore().Notifications()) Registered.push_back(R.Protocol);
  std::printf("  SMM notifications registered: %s\n", GuidList(Registered).c_str());
  std::printf("  installed in SMM: %s\n", GuidList(N.GetSmmCore().InstalledProtocols()).c_str());
  const uint64_t Address = sim::SmramBootScriptControlAddress(N);
  if (Address == 0) {
    std::printf("  no SMRAM copy of the control block (PCD token 63 is 0)\n");
    return;
  }
  std::printf("  SMRAM copy (PCD token 63):\n");
  ReportControlBlock(Address);
  // ReportControlBlock prints the fields but does not hand them back, so the block is read again
  // for its marker.
  const sim::BootScriptControlFields C = sim::ReadBootScriptControl(Address);
  if (C.SavedCopyMarker != 0) {
    std::printf("  put back on S3 resume: the next entry first brings back the end-of-boot script (%s bytes)\n",
                Hex(C.EndOfBootLength).c_str());
  }
}

// What the image was built with, beside what the board gives it.
void ReportBuildSettings() {
  std::printf("  board profile %s\n", board::kProfileName);
  // Decided by value alone: a build that is explicitly given the placeholder's number is reported
  // as a placeholder too.
  const bool Placeholder = board::kDgpuSubsystemVendorId == board::kPlaceholderSubsystemVendorId;
  std::printf("  DgpuSubsystemId %s: subsystem %s, subsystem vendor %s%s\n", Hex(board::kDgpuSubsystemId).c_str(),
              Hex(board::kDgpuSubsystem).c_str(), Hex(board::kDgpuSubsystemVendorId).c_str(),
              Placeholder ? " (placeholder: -DZORVIK_DGPU_SUBSYSTEM_VENDOR_ID=xxxx)" : "");
}

void ReportLockBoxes(sim::Notebook& N) {
  const auto& Boxes = N.GetSmmCommunication().Keeper().Boxes();
  if (Boxes.empty()) std::printf("  none\n");
  for (const auto& Box : Boxes) {
    std::printf("  %-28s %6zu bytes, attributes %s, saved from %s\n", sim::GuidName(Box.Guid).c_str(), Box.Data.size(),
                Hex(Box.Attributes).c_str(), Hex(Box.SavedFrom).c_str());
  }
}

// What the debug image wrote to the debug UART, and what that cost; the
// release image writes nothing.
void ReportDebugUart(sim::Notebook& N) {
  const sim::DebugUart& Uart = N.GetDebugUart();
  for (const std::string& Line : Uart.Lines()) std::printf("  %s\n", Line.c_str());
  if (!Uart.UnfinishedLine().empty()) std::printf("  %s (no line end)\n", Uart.UnfinishedLine().c_str());
  const double Ms = (Uart.LineStatusReads() + Uart.BytesWritten()) * sim::Machine::kIoAccessPs / 1e9;
  if (Uart.BytesWritten() != 0) {
    std::printf("  (%zu line%s, %llu bytes, %llu LSR reads: %.3f ms of simulated time on the UART)\n",
                Uart.Lines().size(), Uart.Lines().size() == 1 ? "" : "s", static_cast<unsigned long long>(Uart.BytesWritten()),
                static_cast<unsigned long long>(Uart.LineStatusReads()), Ms);
    // On the wire each byte takes a start bit, eight data bits and a stop
    // bit; the simulated UART is ready again at once, a real one is not.
    const uint32_t Baud = N.GetBoard().DebugUartBaud;
    std::printf("  (on the wire at %u baud, 8N1: %.3f s)\n", Baud, Uart.BytesWritten() * 10.0 / Baud);
    return;
  }
  const char* Why = "";
  if (Uart.State() == sim::DebugUartState::Absent) Why = ": nothing decodes the port (board key debug_uart)";
  if (Uart.State() == sim::DebugUartState::NeverReady) Why = ": the UART never ready (board key debug_uart)";
  std::printf("  nothing written%s; %llu LSR reads, %.3f ms of simulated time\n", Why,
              static_cast<unsigned long long>(Uart.LineStatusReads()), Ms);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(stderr, "usage: zorvik-run [board.json]\n");
    return 2;
  }
  sim::Board B = sim::DefaultBoard();
  if (argc > 1) {
    std::string Error;
    if (!sim::LoadBoardFile(argv[1], &B, &Error)) {
      std::fprintf(stderr, "zorvik-run: %s\n", Error.c_str());
      return 2;
    }
  }

  const std::optional<BoardDisplayInputs> DisplayInputs = ReadBoardDisplayInputs(B);
  sim::Notebook N(B);
  std::printf("ZorvikPlatformDxe on the simulated notebook, board \"%s\"\n", B.Name.c_str());
  if (!B.Description.empty()) std::printf("  %s\n", B.Description.c_str());

  const sim::WholeBoot Boot = sim::PlayWholeBoot(N);
  const sim::BootOutcome& Outcome = Boot.Outcome;
  N.CheckEndOfBoot();

  Heading("Build settings");
  ReportBuildSettings();
  Heading("Image entry");
  if (Outcome.EntryReturned) {
    std::printf("  returned %s%s\n", sim::StatusName(Outcome.EntryStatus).c_str(),
                Outcome.EntryStatus.IsError() ? " (the image was unloaded)" : "");
  } else if (Outcome.Reset) {
    std::printf("  did not return: the platform was reset (type %u) during the main sequence\n", *Outcome.Reset);
  } else {
    std::printf("  did not return: the power cycle took the platform down\n");
  }

  Heading("Graphics topology");
  ReportTopology(N);
  Heading("NVS area fields");
  ReportNvs(N);
  Heading("Boot status byte");
  ReportCmos(N);
  Heading("TSC frequency table");
  ReportTsc(N);
  Heading("Variables");
  ReportVariables(N, B);
  Heading("Pool");
  ReportPool(N);
  Heading("PCD tokens");
  ReportPcd(N, B);
  Heading("Events still registered");
  ReportEvents(N);
  if (DisplayInputs) {
    Heading("Legacy video BIOS");
    ReportLegacyDisplay(N, *DisplayInputs);
  }
  Heading("S3 boot script");
  ReportBootScript(N);
  Heading("Lock boxes");
  ReportLockBoxes(N);
  if (B.InSmram) {
    Heading("SMRAM boot script mirror");
    ReportSmramMirror(N);
  }
  Heading("Panel");
  ReportPanel(N);
  Heading("IGD OpRegion");
  ReportOpRegion(N);
  Heading("Console output path");
  ReportConsolePath(N, B);
  Heading("Ready-to-boot PCI writes");
  ReportReadyToBoot(N);
  Heading("Battery warning screen");
  ReportWarningScreen(N);
  std::printf("\nDebug UART (%s)\n", Hex(board::kDebugUartPort).c_str());
  ReportDebugUart(N);

  Heading("Calls to firmware services and platform components");
  const auto& All = N.GetTrace().Entries();
  const std::vector<std::string> Prefixes = {"BS.", "RT.", "EcAccessProtocol.", "PanelPlatformProtocol.",
                                             "PowerCycleProtocol.", "PcdTokenNumberProtocol.", "Platform.",
                                             "IO.Out8(7", "PcdProtocol.", "SmmCommunication.", "LockBoxKeeper.",
                                             "SmmBase2.", "Smst.", "SmmNotify(", "LegacyBios.",
                                             "DevicePathFromText.", "ConOut.", "ConIn.", "PciIo("};
  for (size_t i = 0; i < All.size(); ++i) {
    if (i == Boot.EntryTraceEntries) std::printf("  -- after the entry returned --\n");
    for (const auto& P : Prefixes) {
      if (All[i].compare(0, P.size(), P) == 0) {
        std::printf("  %s\n", All[i].c_str());
        break;
      }
    }
  }
  std::printf("  (%zu hardware accesses besides; %llu PM timer reads during the TSC calibration; %.3f ms of simulated "
              "time in all)\n",
              All.size() - N.GetTrace().Filter(Prefixes).size(),
              static_cast<unsigned long long>(N.GetMachine().PmTimerReads()), N.GetMachine().NowPs() / 1e9);

  Heading("Violations");
  if (N.GetViolations().Empty()) std::printf("  none\n");
  for (const auto& V : N.GetViolations().List()) std::printf("  %s\n", V.c_str());
  return N.GetViolations().Empty() ? 0 : 1;
}
