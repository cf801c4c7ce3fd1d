// The video BIOS's answers under the CSM: the status and bytes of its EDID
// read (which a failed read may leave in the page too), the number of display
// devices, which of them may be selected and the mask of selectable devices,
// with the boot display setting, the lid, the display straps, the GPUs
// present and the thunk's own result varied. The simulated video BIOS
// refuses every call outside its interface (a device at or beyond the count,
// a selection without its preparation, a second one), and the EDID it hands
// back goes through identification like any other.
#include <algorithm>
#include <cstdlib>

#include "core/platform_components.h"
#include "core/setup_variables.h"
#include "display/edid_block.h"
#include "fuzz/fuzz_boot.h"
#include "fuzz/fuzz_target.h"
#include "sim/pch_gpio.h"
#include "sim/whole_boot.h"

namespace fuzz {
namespace {

constexpr size_t kStateDevices = 16;  // devices from 16 on are never selectable
constexpr uint8_t kIntegratedGpu = 0x01;
constexpr uint8_t kDiscreteGpu = 0x02;
// The display straps on the csm board: rows 1 to 4 of the board GPIO input
// table, then the gate pad of row 13.
constexpr uint32_t kStrapPads[] = {0x01030000, 0x01030001, 0x01030002, 0x01030003, 0x01030015};

struct VideoBiosInput {
  uint16_t DdcStatus = 0;
  bool PutHeader = false;    // the eight header bytes put in place
  bool PutChecksum = false;  // byte 127 made to sum the block to zero
  Bytes DdcEdid;
  uint8_t DeviceCount = 0;
  uint8_t DeviceStates[kStateDevices] = {};
  uint32_t SelectableMask = 0;
  uint8_t DisplaySetting = 0;  // "ZorvikConfig" byte 14
  uint8_t SystemStatus = 0;    // EC 46h, the lid
  uint8_t Gpus = 0;            // kIntegratedGpu, kDiscreteGpu
  uint8_t Straps = 0;          // bit n: the level of kStrapPads[n]
  bool Int86Fails = false;
  // DdcEdid lands in the page whatever DdcStatus reports.
  bool DdcWritesOnFailure = false;
};

template <typename Stream>
void Layout(Stream& S, VideoBiosInput& In) {
  S.Field(In.DdcStatus);
  S.Field(In.PutHeader);
  S.Field(In.PutChecksum);
  S.Field(In.DdcEdid, kEdidBlockSize);
  S.Field(In.DeviceCount);
  for (uint8_t& State : In.DeviceStates) S.Field(State);
  S.Field(In.SelectableMask);
  S.Field(In.DisplaySetting);
  S.Field(In.SystemStatus);
  S.Field(In.Gpus);
  S.Field(In.Straps);
  S.Field(In.Int86Fails);
  S.Field(In.DdcWritesOnFailure);
}

const sim::BoardPciFunction& IntegratedGpuOfTheDefaultBoard() {
  for (const sim::BoardPciFunction& F : TestBoard("default").Pci) {
    if (F.Location.Bus == 0 && F.Location.Device == 2 && F.Location.Function == 0) return F;
  }
  std::abort();
}

void Run(const uint8_t* Data, size_t Size) {
  const VideoBiosInput In = ReadInput<VideoBiosInput>(Data, Size);
  sim::Board& B = InputBoard("csm");
  Bytes Edid = In.DdcEdid;
  Edid.resize(kEdidBlockSize, 0);
  if (In.PutHeader) std::copy(kEdidHeader, kEdidHeader + kEdidHeaderSize, Edid.begin());
  if (In.PutChecksum) {
    Edid[kEdidChecksumOffset] = 0;
    Edid[kEdidChecksumOffset] = static_cast<uint8_t>(0x100 - EdidBlockSum(Edid.data()));
  }
  B.LegacyBios.DdcStatus = In.DdcStatus;
  B.LegacyBios.DdcEdid = Edid;
  B.LegacyBios.DdcWritesOnFailure = In.DdcWritesOnFailure;
  B.LegacyBios.Displays.DeviceCount = In.DeviceCount;
  B.LegacyBios.Displays.DeviceState.clear();
  for (uint16_t Device = 0; Device < kStateDevices; ++Device) {
    B.LegacyBios.Displays.DeviceState[Device] = In.DeviceStates[Device];
  }
  B.LegacyBios.Displays.SelectableMask = In.SelectableMask;
  sim::FindVariable(B, kZorvikConfigName)->Data.at(kZorvikConfigDisplaySetting) = In.DisplaySetting;
  B.EcRegisters[EcSystemStatus] = In.SystemStatus;
  sim::RemovePci(B, {0, 2, 0});
  if ((In.Gpus & kIntegratedGpu) != 0) B.Pci.push_back(IntegratedGpuOfTheDefaultBoard());
  if ((In.Gpus & kDiscreteGpu) == 0) sim::RemovePci(B, {0, 1, 0});
  for (size_t Bit = 0; Bit < sizeof(kStrapPads) / sizeof(kStrapPads[0]); ++Bit) {
    B.GpioPads[kStrapPads[Bit]] = sim::PchGpio::kInputPad | (((In.Straps >> Bit) & 1) ? sim::PchGpio::kRxStateHigh : 0);
  }

  sim::Notebook N(&B);
  N.GetMachine().SetClockLimit(kClockLimitPs);
  if (In.Int86Fails) N.GetFaults().FailFrom("LegacyBios.Int86", 1, 1);
  sim::PlayWholeBoot(N);
  RequireSoundBoot(N);
}

// The video BIOS of every test board with a CSM, as it answers there.
std::vector<Bytes> Seeds() {
  std::vector<VideoBiosInput> Inputs;
  for (const sim::Board& Board : TestBoards()) {
    if (!Board.LegacyBios.Present) continue;
    sim::Board B = Board;
    VideoBiosInput In;
    In.DdcStatus = B.LegacyBios.DdcStatus;
    In.DdcEdid = B.LegacyBios.DdcEdid;
    In.DdcWritesOnFailure = B.LegacyBios.DdcWritesOnFailure;
    In.DeviceCount = B.LegacyBios.Displays.DeviceCount;
    for (const auto& [Device, State] : B.LegacyBios.Displays.DeviceState) {
      if (Device < kStateDevices) In.DeviceStates[Device] = State;
    }
    In.SelectableMask = B.LegacyBios.Displays.SelectableMask;
    if (const sim::BoardVariable* Config = sim::FindVariable(B, kZorvikConfigName)) {
      In.DisplaySetting = Config->Data.at(kZorvikConfigDisplaySetting);
    }
    In.SystemStatus = B.EcRegisters[EcSystemStatus];
    In.Gpus = kDiscreteGpu;
    for (size_t Bit = 0; Bit < sizeof(kStrapPads) / sizeof(kStrapPads[0]); ++Bit) {
      if ((B.GpioPads[kStrapPads[Bit]] & sim::PchGpio::kRxStateHigh) != 0) In.Straps |= 1u << Bit;
    }
    Inputs.push_back(In);
  }
  return WriteSeeds(Inputs);
}

}  // namespace

const FuzzTarget kVideoBiosTarget = {"video_bios", Run, Seeds};

}  // namespace fuzz
