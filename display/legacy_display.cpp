#include "display/legacy_display.h"

#include "core/boot_status_byte.h"
#include "core/debug_log.h"
#include "core/memory.h"
#include "display/board_display_flag.h"
#include "display/display_state.h"
#include "hw/cpu.h"

namespace {

// VBE function 14h, OEM extensions: the video BIOS's display selection
// answers to BL = 95h, with the sub-function in BH.
constexpr UINT16 kVbeOemExtensions = 0x4F14;
constexpr UINT16 kGetDeviceCount = 0x0095;        // returns CL: number of display devices
constexpr UINT16 kGetDeviceState = 0x0295;        // CX: device; returns CH bit 0: may be selected
constexpr UINT16 kGetSelectableDevices = 0x0795;  // returns DI: bit n for device n
constexpr UINT16 kPrepareSelection = 0x0695;
constexpr UINT16 kSelectDevice = 0x0495;  // CX: device

constexpr UINT8 kDeviceSelectable = 0x01;
// DI holds a bit for each of devices 0 to 15 only.
constexpr UINT16 kSelectableMaskDevices = 16;

EFI_IA32_REGISTER_SET& Registers() { return gDisplay.DisplaySelectRegisters; }

// Sets AX and BX as 16-bit values; every other register, and the upper
// halves of EAX and EBX, go in as the previous call returned them. Neither
// Int86's result nor the status in AX is looked at: what the video BIOS
// left in the registers is all the choice below goes by.
void CallDisplaySelect(UINT16 SubFunction) {
  Registers().X.AX = kVbeOemExtensions;
  Registers().X.BX = SubFunction;
  const UINT16 Cx = Registers().X.CX;
  EFI_LEGACY_BIOS_PROTOCOL* LegacyBios = gDisplay.LegacyBiosInterface;
  LegacyBios->Int86(LegacyBios, kVideoBiosInterrupt, &Registers());
  LogInfo("legacy", "INT 10h AX 4F14h BX %04Xh CX %04Xh: AX %04Xh CX %04Xh DI %04Xh", SubFunction, Cx,
          Registers().X.AX, Registers().X.CX, Registers().X.DI);
}

void CallDisplaySelect(UINT16 SubFunction, UINT16 Device) {
  Registers().X.CX = Device;
  CallDisplaySelect(SubFunction);
}

struct BootDisplaySetting {
  UINT8 Setting;
  BOOLEAN LidOpen;
};

// The display setting and lid state the main sequence left in CMOS.
BootDisplaySetting ReadBootDisplaySetting() {
  hw::IoWrite8(kCmosIndexPort, kCmosBootStatusByte);
  const UINT8 Status = hw::IoRead8(kCmosDataPort);
  return {static_cast<UINT8>(Status & kBootStatusDisplaySettingMask), (Status & kBootStatusLidOpen) != 0};
}

// Whether the boot display setting, with the lid state and the board
// signal, asks for this selectable device. Devices from 3 on it never asks for.
BOOLEAN SettingPicks(UINT16 Device, BootDisplaySetting Boot, BOOLEAN BoardFlag) {
  switch (Device) {
    case 0:
      return Boot.Setting == 0 && Boot.LidOpen;
    case 1:
      return (Boot.Setting == 3 && BoardFlag) || (Boot.Setting == 1 && !BoardFlag);
    case 2:
      return Boot.Setting == 1;
    default:
      return FALSE;
  }
}

BOOLEAN ChooseBySetting(UINT8 DeviceCount, BootDisplaySetting Boot, BOOLEAN BoardFlag, UINT16* Chosen) {
  for (UINT16 Device = 0; Device < DeviceCount; ++Device) {
    CallDisplaySelect(kGetDeviceState, Device);
    if ((Registers().H.CH & kDeviceSelectable) == 0) continue;
    if (SettingPicks(Device, Boot, BoardFlag)) {
      *Chosen = Device;
      LogInfo("legacy", "device %u chosen by the display setting", Device);
      return TRUE;
    }
  }
  return FALSE;
}

// The first device after device 0 that the video BIOS itself marks as
// selectable.
BOOLEAN ChooseFromSelectableDevices(UINT8 DeviceCount, UINT16* Chosen) {
  CallDisplaySelect(kGetSelectableDevices);
  const UINT16 Selectable = Registers().X.DI;
  for (UINT16 Device = 1; Device < DeviceCount && Device < kSelectableMaskDevices; ++Device) {
    if (((Selectable >> Device) & 1) != 0) {
      *Chosen = Device;
      LogInfo("legacy", "device %u chosen from the selectable mask %04Xh", Device, Selectable);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

void SelectLegacyDisplay() {
  const BOOLEAN BoardFlag = BoardDisplayFlag();
  FillBytes(&Registers(), 0, sizeof(EFI_IA32_REGISTER_SET));
  const BootDisplaySetting Boot = ReadBootDisplaySetting();
  LogInfo("legacy", "display selection: CMOS 72h display setting %Xh, lid %s, BoardDisplayFlag %u", Boot.Setting,
          Boot.LidOpen ? "open" : "closed", BoardFlag);

  CallDisplaySelect(kGetDeviceCount);
  const UINT8 DeviceCount = Registers().H.CL;

  UINT16 Chosen;
  if (!ChooseBySetting(DeviceCount, Boot, BoardFlag, &Chosen)) {
    // With the lid open and nothing asked for, the video BIOS keeps its own
    // choice.
    if (Boot.LidOpen) {
      LogInfo("legacy", "nothing chosen by the setting, lid open: the video BIOS keeps its own choice");
      return;
    }
    if (!ChooseFromSelectableDevices(DeviceCount, &Chosen)) {
      LogInfo("legacy", "no device after device 0 of %u is selectable: nothing selected", DeviceCount);
      return;
    }
  }
  CallDisplaySelect(kPrepareSelection);
  CallDisplaySelect(kSelectDevice, Chosen);
  LogInfo("legacy", "display device %u selected", Chosen);
}
