// The graphics drivers' EDID Discovered instances with device paths of any
// framing, well formed or broken (FramedDevicePath), installed at start or
// later, through discovery at start and by notification. A path comes from
// another driver and carries no size: the walk has only its own bound
// (kMaxOutputDevicePathSize) to keep it inside memory, so each path lies in a
// buffer of at least that many bytes (its bytes, then zeros), followed by an
// inaccessible page.
#include "display/builtin_edid_table.h"
#include "display/edid_discovery.h"
#include "fuzz/fuzz_boot.h"
#include "fuzz/fuzz_target.h"
#include "sim/whole_boot.h"

namespace fuzz {
namespace {

constexpr size_t kMaxInstances = 4;
constexpr uint8_t kNullEdid = kBuiltInEdidCount;  // in Edid; otherwise the built-in entry of that number

struct InstanceInput {
  bool HasPath = false;
  bool AtStart = false;
  uint8_t Edid = 0;
  FramedDevicePath Path;
};

struct EdidInstancesInput {
  uint8_t Count = 0;
  InstanceInput Instances[kMaxInstances];
};

template <typename Stream>
void Layout(Stream& S, EdidInstancesInput& In) {
  S.Field(In.Count, kMaxInstances + 1);
  for (InstanceInput& I : In.Instances) {
    S.Field(I.HasPath);
    S.Field(I.AtStart);
    S.Field(I.Edid, kNullEdid + 1);
    Layout(S, I.Path);
  }
}

void Run(const uint8_t* Data, size_t Size) {
  const EdidInstancesInput In = ReadInput<EdidInstancesInput>(Data, Size);
  sim::Board& B = InputBoard("default");
  B.Display.EdidInstances.clear();
  for (size_t i = 0; i < In.Count; ++i) {
    const InstanceInput& I = In.Instances[i];
    sim::BoardEdidInstance Instance;
    if (I.HasPath) {
      Bytes Path = PathBytes(I.Path);
      if (Path.size() < kMaxOutputDevicePathSize) Path.resize(kMaxOutputDevicePathSize, 0);
      Instance.DevicePath = Path;
    }
    if (I.Edid != kNullEdid) {
      const EDID_BLOCK& Entry = kBuiltInEdidTable[I.Edid];
      Instance.Edid = Bytes(Entry.Bytes, Entry.Bytes + kEdidBlockSize);
    }
    Instance.AtStart = I.AtStart;
    B.Display.EdidInstances.push_back(Instance);
  }
  sim::Notebook N(&B);
  N.GetMachine().SetClockLimit(kClockLimitPs);
  sim::PlayWholeBoot(N);
  RequireSoundBoot(N);
}

// The graphics outputs of every test board that has any.
std::vector<Bytes> Seeds() {
  std::vector<EdidInstancesInput> Inputs;
  for (const sim::Board& B : TestBoards()) {
    const auto& Instances = B.Display.EdidInstances;
    if (Instances.empty()) continue;
    EdidInstancesInput In;
    In.Count = static_cast<uint8_t>(Instances.size() < kMaxInstances ? Instances.size() : kMaxInstances);
    for (size_t i = 0; i < In.Count; ++i) {
      InstanceInput& I = In.Instances[i];
      I.HasPath = Instances[i].DevicePath.has_value();
      I.AtStart = Instances[i].AtStart;
      if (I.HasPath) I.Path = FramedPathOf(*Instances[i].DevicePath);
      I.Edid = Instances[i].Edid ? 0 : kNullEdid;
      for (uint8_t Entry = 0; Instances[i].Edid && Entry < kBuiltInEdidCount; ++Entry) {
        if (Bytes(kBuiltInEdidTable[Entry].Bytes, kBuiltInEdidTable[Entry].Bytes + kEdidBlockSize) ==
            *Instances[i].Edid) {
          I.Edid = Entry;
        }
      }
    }
    Inputs.push_back(In);
  }
  return WriteSeeds(Inputs);
}

}  // namespace

const FuzzTarget kEdidInstancesTarget = {"edid_instances", Run, Seeds};

}  // namespace fuzz
