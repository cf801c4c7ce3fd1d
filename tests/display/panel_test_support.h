// Boards and expected values for the panel tests: the default notebook with
// EDID instances of a test's choosing, EDIDs of panels in and outside the
// built-in table, and the NVS and OpRegion bytes the driver leaves.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/platform_components.h"
#include "sim/board.h"
#include "sim/display_board.h"
#include "sim/notebook.h"

namespace test {

using Bytes = std::vector<uint8_t>;

// The panel output of the integrated GPU, as its ACPI _ADR names it.
constexpr uint32_t kIntegratedPanelAdr = 0x80010400;
constexpr uint32_t kExternalMonitorAdr = 0x80010300;

inline sim::BoardEdidInstance EdidInstance(std::optional<Bytes> Path, std::optional<Bytes> Edid, bool AtStart = true) {
  sim::BoardEdidInstance I;
  I.DevicePath = std::move(Path);
  I.Edid = std::move(Edid);
  I.AtStart = AtStart;
  return I;
}

// Built-in entry Entry as the panel itself sends it: the same fourth
// descriptor, but the panel maker's own ID, product code and serial number,
// so the override shows in every one of those bytes.
inline Bytes PanelsOwnEdid(size_t Entry) {
  return sim::BuiltInEdidWith(Entry, {{8, 0x4C}, {9, 0x83}, {10, 0x12}, {11, 0x34}, {12, 0x77}, {13, 0x01}});
}

// A panel that is not in the built-in table, of the given panel class.
inline Bytes UnknownPanelEdid(uint8_t PanelClassCode) {
  Bytes Edid = PanelsOwnEdid(4);
  const char Text[] = "N156HGA-EAB\n ";
  for (size_t i = 0; i < 13; ++i) Edid[113 + i] = static_cast<uint8_t>(Text[i]);
  Edid[101] = PanelClassCode;
  sim::FixEdidChecksum(Edid);
  return Edid;
}

// The default notebook (integrated GPU, OpRegion at start, lid open) with
// these EDID instances instead of its own.
inline sim::Board PanelBoard(std::vector<sim::BoardEdidInstance> Instances) {
  sim::Board B = sim::DefaultBoard();
  B.Display.EdidInstances = std::move(Instances);
  return B;
}

inline sim::Board PanelBoard(const Bytes& Edid) {
  return PanelBoard({EdidInstance(sim::IntegratedGpuOutputPath(kIntegratedPanelAdr), Edid)});
}

inline Bytes NvsBytes(sim::Notebook& N, size_t Offset, size_t Length) {
  const uint8_t* At = N.NvsRegion().Data() + Offset;
  return Bytes(At, At + Length);
}

inline Bytes InitialNvsBytes(sim::Notebook& N, size_t Offset, size_t Length) {
  Bytes Out;
  for (size_t i = 0; i < Length; ++i) Out.push_back(N.NvsRegion().Initial(Offset + i));
  return Out;
}

inline Bytes PanelEdidOf(sim::Notebook& N) { return NvsBytes(N, offsetof(PLATFORM_NVS_AREA, PanelEdid), 128); }

// The panel records as the firmware's ACPI code expects them, key byte first.
inline const Bytes kPanelRecords[3] = {
    {0x1B, 0x03, 0x03, 0x06, 0x0A, 0x0E, 0x13, 0x18, 0x1F, 0x27, 0x31, 0x3A,
     0x48, 0x5E, 0x82, 0xB4, 0xE2, 0xFF, 0xDC, 0x00, 0xDC, 0x00, 0x03, 0x03},
    {0x1E, 0x03, 0x03, 0x06, 0x0A, 0x0E, 0x11, 0x16, 0x1B, 0x21, 0x28, 0x32,
     0x41, 0x54, 0x73, 0xA2, 0xD5, 0xFF, 0xDC, 0x00, 0xDC, 0x00, 0x03, 0x03},
    {0x19, 0x03, 0x03, 0x06, 0x0B, 0x0F, 0x17, 0x21, 0x2E, 0x3A, 0x43, 0x50,
     0x5F, 0x78, 0x95, 0xC1, 0xDC, 0xFF, 0xDC, 0x00, 0xDC, 0x00, 0x03, 0x03},
};

inline uint32_t OpRegion32(sim::Notebook& N, size_t Offset) {
  uint32_t V;
  std::memcpy(&V, N.Display().OpRegionMemory().Data() + Offset, 4);
  return V;
}

inline Bytes OpRegionBytes(sim::Notebook& N, size_t Offset, size_t Length) {
  const uint8_t* At = N.Display().OpRegionMemory().Data() + Offset;
  return Bytes(At, At + Length);
}

// Whether any byte of the OpRegion differs from what the platform put there.
inline bool OpRegionWritten(sim::Notebook& N) {
  const sim::GuardedRegion& R = N.Display().OpRegionMemory();
  for (size_t i = 0; i < R.Size(); ++i) {
    if (R.Data()[i] != R.Initial(i)) return true;
  }
  return false;
}

}  // namespace test
