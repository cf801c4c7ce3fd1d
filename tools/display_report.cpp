/*
 * Prints the panel and OpRegion sections of a run's report by comparing simulated memory with its
 * initial contents. A field counts as written only when a byte of it differs from its starting
 * value, so storing the same value again shows as untouched. The panel section lists the EDID
 * instances, then uses the PanelEdid bytes in the NVS area to tell where the identified EDID came
 * from. The OpRegion section prints single fields, then checks the EDID copy against those same
 * PanelEdid bytes and decodes the brightness table.
 */
#include "tools/display_report.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "display/builtin_edid_table.h"
#include "display/panel_record_table.h"
#include "sim/device_path_text.h"
#include "sim/uefi_text.h"

namespace {

using sim::Hex;

// The text of the first alphanumeric data string (FEh) or display product
// name (FCh) descriptor, up to its line feed.
std::string ModelText(const uint8_t* Edid) {
  // Visits the four 18-byte descriptors at 54, 72, 90 and 108; the last ends at 126, so the caller
  // must supply at least that many bytes.
  for (size_t Descriptor = 54; Descriptor + 18 <= 126; Descriptor += 18) {
    const uint8_t* D = Edid + Descriptor;
    // A detailed timing has a nonzero pixel clock in its first two bytes; zeros there mark a
    // descriptor whose type is in byte 3.
    if (D[0] != 0 || D[1] != 0 || (D[3] != 0xFE && D[3] != 0xFC)) continue;
    std::string Text;
    // The text is at most 13 characters, bytes 5 to 17; unprintable ones become dots.
    for (size_t i = 5; i < 18 && D[i] != 0x0A; ++i) Text += (D[i] >= 0x20 && D[i] < 0x7F) ? char(D[i]) : '.';
    while (!Text.empty() && Text.back() == ' ') Text.pop_back();
    return "\"" + Text + "\"";
  }
  return "no model text";
}

std::string Describe(const sim::EdidInstance& I) {
  if (I.Edid == nullptr) return "Edid NULL, SizeOfEdid " + Hex(I.Interface.SizeOfEdid);
  std::string Out = "SizeOfEdid " + Hex(I.Interface.SizeOfEdid);
  // The length checked is that of the buffer itself, not the reported SizeOfEdid, because
  // ModelText reads from the buffer.
  if (I.Edid->Size() >= 128) Out += ", " + ModelText(I.Edid->Data());
  return Out;
}

bool NvsChanged(sim::Notebook& N, size_t Offset, size_t Length) {
  for (size_t i = 0; i < Length; ++i) {
    if (N.NvsRegion().Data()[Offset + i] != N.NvsRegion().Initial(Offset + i)) return true;
  }
  return false;
}

uint32_t Field32(const sim::GuardedRegion& R, size_t Offset) {
  uint32_t V;
  // Copied rather than read through a cast pointer, so the offset needs no alignment.
  std::memcpy(&V, R.Data() + Offset, 4);
  return V;
}

bool Written(const sim::GuardedRegion& R, size_t Offset, size_t Length) {
  for (size_t i = 0; i < Length; ++i) {
    if (R.Data()[Offset + i] != R.Initial(Offset + i)) return true;
  }
  return false;
}

// Callers work out Meaning whether or not the field changed; it is printed only with a changed
// value.
void Field(const sim::GuardedRegion& R, const char* Name, size_t Offset, const std::string& Meaning) {
  const bool Changed = Written(R, Offset, 4);
  std::printf("  %-5s %5s  %-10s %s\n", Name, Hex(Offset).c_str(), Changed ? "written" : "untouched",
              Changed ? (Hex(Field32(R, Offset)) + Meaning).c_str() : "");
}

}  // namespace

void ReportPanel(sim::Notebook& N) {
  sim::DisplayPlatform& D = N.Display();
  if (D.InstanceCount() == 0) std::printf("  no EDID Discovered instances\n");
  for (size_t Index = 0; Index < D.InstanceCount(); ++Index) {
    const sim::EdidInstance& I = D.Instance(Index);
    const std::string Path =
        I.DevicePath != nullptr ? sim::DevicePathToText(I.DevicePath->Data(), I.DevicePath->Size()) : "no device path";
    std::printf("  instance %zu%s: %s, %s%s\n", Index, I.Handle == nullptr ? " (never installed)" : "", Path.c_str(),
                Describe(I).c_str(), D.InstanceTaken() == Index ? "  <- taken by the driver" : "");
  }
  if (N.GetBoard().LegacyBios.Present)
    std::printf("  CSM present: the EDID identified is the one the video BIOS reads\n");

  const PLATFORM_NVS_AREA* Nvs = N.NvsArea();
  // An unchanged PanelEdid means no panel was identified, and the lines after this block, which
  // describe one, are skipped.
  if (!NvsChanged(N, offsetof(PLATFORM_NVS_AREA, PanelEdid), sizeof(Nvs->PanelEdid))) {
    std::printf("  panel not identified: PanelEdid untouched, PanelRecord %s\n",
                std::memcmp(Nvs->PanelRecord, &kPanelRecordTable[0], sizeof(PANEL_RECORD)) == 0
                    ? "the default record 0"
                    : "as the platform left it");
    return;
  }
  std::string Source = "the panel's own EDID, " + ModelText(Nvs->PanelEdid);
  for (size_t Entry = 0; Entry < kBuiltInEdidCount; ++Entry) {
    // A match replaces the default wording, so a panel whose own EDID equals a table entry is
    // reported as that entry.
    if (std::memcmp(Nvs->PanelEdid, kBuiltInEdidTable[Entry].Bytes, 128) == 0) {
      Source = "built-in entry " + std::to_string(Entry) + ", " + ModelText(Nvs->PanelEdid);
    }
  }
  std::printf("  PanelEdid: %s\n", Source.c_str());
  std::printf("  PanelIndex %u: PanelRecord key %s; PanelHActive %u; PanelHookFlags bit 0 %s\n", Nvs->PanelIndex,
              Hex(Nvs->PanelRecord[0]).c_str(), Nvs->PanelHActive, (Nvs->PanelHookFlags & 1) ? "set" : "clear");
}

void ReportOpRegion(sim::Notebook& N) {
  sim::DisplayPlatform& D = N.Display();
  const sim::GuardedRegion& R = D.OpRegionMemory();
  std::printf("  IgdOpRegionProtocol %s; platform configuration protocol %s\n",
              D.OpRegionInstalled ? "installed" : "not installed",
              D.PlatformConfigInstalled ? "installed" : "not installed");
  Field(R, "TIDX", 0x1A4, "");
  Field(R, "CLID", 0x1AC, Field32(R, 0x1AC) == 1 ? " (lid open)" : " (lid closed)");
  Field(R, "CDCK", 0x1B0, "");
  Field(R, "BCLP", 0x310, "");
  Field(R, "PHED", 0x1C00, "");

  const bool BddcWritten = Written(R, 0x1C04, 128);
  std::printf("  BDDC  %5s  %-10s %s\n", Hex(0x1C04).c_str(), BddcWritten ? "written" : "untouched",
              !BddcWritten ? ""
              : std::memcmp(R.Data() + 0x1C04, N.NvsArea()->PanelEdid, 128) == 0
                  ? "the 128 bytes of PanelEdid"
                  : "128 bytes that differ from PanelEdid");
  // Any change in 1C00h to 1FFFh, PHED and BDDC included, is enough to have the rest of the
  // mailbox checked.
  if (Written(R, 0x1C00, 0x400)) {
    size_t NonZero = 0;
    // Covers 1C84h to 1FFFh, 892 bytes, and counts those that are not zero.
    for (size_t i = 0x1C04 + 128; i < 0x2000; ++i) NonZero += R.Data()[i] != 0;
    std::printf("  mailbox 5 after BDDC's first 128 bytes: %s\n",
                NonZero == 0 ? "all zero" : (std::to_string(NonZero) + " bytes not zero").c_str());
  }

  // 40 bytes hold 20 entries of 16 bits, printed below as four rows of five.
  const bool BclmWritten = Written(R, 0x31C, 40);
  std::printf("  BCLM  %5s  %s\n", Hex(0x31C).c_str(),
              BclmWritten ? "written: entry = percent, duty cycle" : "untouched");
  if (!BclmWritten) return;
  for (size_t Row = 0; Row < 4; ++Row) {
    std::printf("       ");
    for (size_t Level = Row * 5; Level < Row * 5 + 5; ++Level) {
      uint16_t E;
      std::memcpy(&E, R.Data() + 0x31C + 2 * Level, 2);
      // Bit 15 marks a valid entry, bits 14 to 8 hold the percentage and the low byte the duty
      // cycle: B27Fh is valid, 50%, 7Fh.
      std::printf("  %5s %s%3u%% %02Xh", Hex(E).c_str(), (E & 0x8000) ? "" : "invalid ", (E >> 8) & 0x7F, E & 0xFF);
    }
    std::printf("\n");
  }
}
