// The panel's EDID Discovered descriptor, of any SizeOfEdid and content,
// through identification, the built-in override, the panel record and the
// OpRegion, with and without the integrated GPU and with the OpRegion at
// start, later, missing or NULL. The EDID lies in the graphics driver's
// memory, exactly as long as the descriptor says (up to 1 KiB) and followed
// by an inaccessible page. A descriptor that fails validation leaves the
// published EDID as it was; one that passes publishes its own base block or
// a built-in one.
#include <cstring>

#include "core/platform_components.h"
#include "display/builtin_edid_table.h"
#include "fuzz/fuzz_boot.h"
#include "fuzz/fuzz_target.h"
#include "sim/whole_boot.h"

namespace fuzz {
namespace {

constexpr size_t kMaxEdidBytes = 1024;
constexpr uint32_t kPanelAdr = 0x80010160;

enum OpRegionAt : uint8_t { kOpRegionAtStart, kOpRegionLater, kOpRegionAbsent, kOpRegionNull, kOpRegionKinds };

struct EdidDescriptorInput {
  uint32_t SizeOfEdid = 0;
  bool NullEdid = false;
  bool PutHeader = false;    // the eight header bytes put in place
  bool PutChecksum = false;  // byte 127 made to sum the block to zero
  bool IntegratedGpu = false;
  uint8_t OpRegion = kOpRegionAtStart;
  uint8_t PanelHookResult = 0;
  uint8_t SystemStatus = 0;  // EC 46h, the lid
  Bytes Edid;
};

template <typename Stream>
void Layout(Stream& S, EdidDescriptorInput& In) {
  S.Field(In.SizeOfEdid);
  S.Field(In.NullEdid);
  S.Field(In.PutHeader);
  S.Field(In.PutChecksum);
  S.Field(In.IntegratedGpu);
  S.Field(In.OpRegion, kOpRegionKinds);
  S.Field(In.PanelHookResult);
  S.Field(In.SystemStatus);
  S.Field(In.Edid, kMaxEdidBytes);
}

// The graphics driver's buffer: as many bytes as SizeOfEdid says, up to
// 1 KiB, the input's bytes first and zeros after them.
Bytes EdidBuffer(const EdidDescriptorInput& In) {
  Bytes Edid = In.Edid;
  Edid.resize(In.SizeOfEdid < kMaxEdidBytes ? In.SizeOfEdid : kMaxEdidBytes, 0);
  if (Edid.size() < kEdidBlockSize) return Edid;
  if (In.PutHeader) std::memcpy(Edid.data(), kEdidHeader, kEdidHeaderSize);
  if (In.PutChecksum) {
    Edid[kEdidChecksumOffset] = 0;
    Edid[kEdidChecksumOffset] = static_cast<uint8_t>(0x100 - EdidBlockSum(Edid.data()));
  }
  return Edid;
}

bool IsBuiltInEdid(const uint8_t* Block) {
  for (const EDID_BLOCK& Entry : kBuiltInEdidTable) {
    if (std::memcmp(Entry.Bytes, Block, kEdidBlockSize) == 0) return true;
  }
  return false;
}

void Run(const uint8_t* Data, size_t Size) {
  const EdidDescriptorInput In = ReadInput<EdidDescriptorInput>(Data, Size);
  sim::Board& B = InputBoard("default");
  sim::BoardEdidInstance Instance;
  Instance.DevicePath = sim::IntegratedGpuOutputPath(kPanelAdr);
  const Bytes Edid = EdidBuffer(In);
  if (!In.NullEdid) Instance.Edid = Edid;
  Instance.SizeOfEdid = In.SizeOfEdid;
  B.Display.EdidInstances = {Instance};
  if (!In.IntegratedGpu) sim::RemovePci(B, {0, 2, 0});
  B.Display.IgdOpRegion.Protocol = In.OpRegion == kOpRegionLater    ? sim::Presence::Later
                                   : In.OpRegion == kOpRegionAbsent ? sim::Presence::Absent
                                                                    : sim::Presence::AtStart;
  B.Display.IgdOpRegion.NullPointer = In.OpRegion == kOpRegionNull;
  B.Display.PlatformConfigProtocol = sim::Presence::Later;
  B.PanelHookResult = In.PanelHookResult;
  B.EcRegisters[EcSystemStatus] = In.SystemStatus;

  sim::Notebook N(&B);
  N.GetMachine().SetClockLimit(kClockLimitPs);
  sim::PlayWholeBoot(N);
  RequireSoundBoot(N);

  const uint8_t* Published = N.NvsArea()->PanelEdid;
  const bool Valid =
      !In.NullEdid && In.SizeOfEdid >= kEdidBlockSize && HasEdidHeader(Edid.data()) && EdidBlockSum(Edid.data()) == 0;
  if (Valid) {
    Require(std::memcmp(Published, Edid.data(), kEdidBlockSize) == 0 || IsBuiltInEdid(Published),
            "a valid EDID published as neither its own base block nor a built-in one");
  } else {
    bool Unchanged = true;
    for (size_t i = 0; i < kEdidBlockSize; ++i) {
      Unchanged &= Published[i] == N.NvsRegion().Initial(offsetof(PLATFORM_NVS_AREA, PanelEdid) + i);
    }
    Require(Unchanged, "an EDID that fails validation changed the published one");
  }
}

EdidDescriptorInput InputOf(const Bytes& Edid) {
  EdidDescriptorInput In;
  In.SizeOfEdid = static_cast<uint32_t>(Edid.size());
  In.IntegratedGpu = true;
  In.SystemStatus = 0x0C;
  In.Edid = Edid;
  return In;
}

// The built-in EDIDs and those of the test boards' graphics outputs and
// video BIOSes, as they are.
std::vector<Bytes> Seeds() {
  std::vector<EdidDescriptorInput> Inputs;
  for (const EDID_BLOCK& Entry : kBuiltInEdidTable) {
    Inputs.push_back(InputOf(Bytes(Entry.Bytes, Entry.Bytes + kEdidBlockSize)));
  }
  for (const sim::Board& B : TestBoards()) {
    for (const sim::BoardEdidInstance& I : B.Display.EdidInstances) {
      if (I.Edid) Inputs.push_back(InputOf(*I.Edid));
    }
    if (B.LegacyBios.Present) Inputs.push_back(InputOf(B.LegacyBios.DdcEdid));
  }
  return WriteSeeds(Inputs);
}

}  // namespace

const FuzzTarget kEdidDescriptorTarget = {"edid_descriptor", Run, Seeds};

}  // namespace fuzz
