#include "boot/ready_to_boot.h"

#include "boot/battery_authentication.h"
#include "boot/boot_state.h"
#include "boot/vga_io_scan.h"
#include "core/debug_log.h"
#include "core/driver_events.h"
#include "core/module_globals.h"
#include "hw/board_profile.h"
#include "hw/cpu.h"
#include "hw/pci_config.h"
#include "hw/pci_registers.h"

namespace {

using hw::PciAddress;

// The PCH's HD Audio and Gigabit Ethernet functions.
constexpr hw::PciConfigAddress kHdAudioCommand = PciAddress(0, 31, 3, hw::kPciCommandRegister);
constexpr hw::PciConfigAddress kGbeCommand = PciAddress(0, 31, 6, hw::kPciCommandRegister);
constexpr UINT16 kChipsetFunctionCommand = hw::kCommandMemorySpace | hw::kCommandBusMaster;

constexpr hw::PciConfigAddress kPegRootPortSecondaryBus = PciAddress(0, 1, 0, hw::kPciSecondaryBusRegister);

// The discrete GPU's two functions, always addressed on bus 1. The subsystem
// IDs they report at 2Ch are read-only; the GPU takes new ones at 40h.
constexpr hw::PciConfigAddress kDgpuFunctions[] = {PciAddress(1, 0, 0, 0), PciAddress(1, 0, 1, 0)};
constexpr UINTN kDgpuSubsystemIdWriteRegister = 0x40;
constexpr hw::PciConfigAddress kDgpuCommand = PciAddress(1, 0, 0, hw::kPciCommandRegister);
constexpr hw::PciConfigAddress kDgpuBar0 = PciAddress(1, 0, 0, hw::kPciBar0Register);
constexpr hw::PciConfigAddress kDgpuBar1 = PciAddress(1, 0, 0, hw::kPciBar1Register);

// A register in the memory window of the discrete GPU's BAR0 whose bit 25 is
// cleared before the GPU stops decoding.
constexpr UINT64 kDgpuRegister88488 = 0x88488;
constexpr UINT32 kDgpuRegister88488Bit25 = 1u << 25;

void SetChipsetFunctionCommands() {
  hw::PciConfigWrite16(kHdAudioCommand, kChipsetFunctionCommand);
  hw::PciConfigWrite16(kGbeCommand, kChipsetFunctionCommand);
  LogInfo("ready-to-boot", "0:31.3 and 0:31.6 command = %04Xh", kChipsetFunctionCommand);
}

void SetDgpuSubsystemIds() {
  for (const hw::PciConfigAddress Function : kDgpuFunctions) {
    const UINT32 SubsystemId = hw::PciConfigRead32(Function + hw::kPciSubsystemVendorIdRegister);
    if (SubsystemId != board::kDgpuSubsystemId) {
      hw::PciConfigWrite32(Function + kDgpuSubsystemIdWriteRegister, board::kDgpuSubsystemId);
      LogInfo("ready-to-boot", "1:0.%llu subsystem %04X:%04X: 40h = %08Xh (%04X:%04X)", (Function >> 12) & 7,
              SubsystemId & 0xFFFF, SubsystemId >> 16, board::kDgpuSubsystemId, board::kDgpuSubsystemVendorId,
              board::kDgpuSubsystem);
    } else {
      LogInfo("ready-to-boot", "1:0.%llu subsystem %04X:%04X already: not written", (Function >> 12) & 7,
              SubsystemId & 0xFFFF, SubsystemId >> 16);
    }
  }
}

// The address of the register at BAR0 + 88488h, or 0 when BAR0 maps no
// memory window below 4 GiB: an I/O BAR, the all-ones of a GPU that does not
// answer, a BAR left unassigned, or a 64-bit BAR placed above 4 GiB. The
// flag bits are not part of the address.
UINT64 DgpuRegister88488Address() {
  const UINT32 Bar0 = hw::PciConfigRead32(kDgpuBar0);
  if ((Bar0 & hw::kBarIoSpace) != 0) return 0;
  const UINT32 Base = Bar0 & hw::kBarMemoryBaseMask;
  if (Base == 0) return 0;
  if ((Bar0 & hw::kBarMemoryTypeMask) == hw::kBarMemoryType64 && hw::PciConfigRead32(kDgpuBar1) != 0) return 0;
  return Base + kDgpuRegister88488;
}

// With both GPUs present the integrated one drives the boot: the discrete GPU
// stops decoding, after memory decoding was on long enough to reach its
// register. The final command keeps every other bit as first read.
void TurnOffDgpuDecoding() {
  const UINT16 Command = hw::PciConfigRead16(kDgpuCommand);
  hw::PciConfigWrite16(kDgpuCommand, Command | hw::kCommandMemorySpace);
  const UINT64 Register = DgpuRegister88488Address();
  if (Register != 0) {
    const UINT32 Value = hw::MmioRead32(Register);
    hw::MmioWrite32(Register, Value & ~kDgpuRegister88488Bit25);
    LogInfo("ready-to-boot", "discrete GPU register %llXh: %08Xh -> %08Xh", Register, Value,
            Value & ~kDgpuRegister88488Bit25);
  } else {
    LogWarning("ready-to-boot", "discrete GPU BAR0 maps no memory window below 4 GiB: register 88488h untouched");
  }
  const UINT16 Off = Command & static_cast<UINT16>(~(hw::kCommandIoSpace | hw::kCommandMemorySpace));
  hw::PciConfigWrite16(kDgpuCommand, Off);
  LogInfo("ready-to-boot", "both GPUs: 1:0.0 command %04Xh -> %04Xh, decoding off", Command, Off);
}

// Even when no device answers at 1:0.0: the write is then lost.
void TurnOnDgpuDecoding() {
  const UINT16 Command = hw::PciConfigRead16(kDgpuCommand);
  const UINT16 On = Command | hw::kCommandIoSpace | hw::kCommandMemorySpace | hw::kCommandBusMaster;
  hw::PciConfigWrite16(kDgpuCommand, On);
  LogInfo("ready-to-boot", "one GPU or none: 1:0.0 command %04Xh -> %04Xh", Command, On);
}

}  // namespace

VOID EFIAPI ReadyToBootHandler(EFI_EVENT Event, VOID* /*Context*/) {
  // Closed first, so the handler runs once however often the group is
  // signalled.
  if (!CloseForSingleRun(Event, &gBoot.ReadyToBootHandled)) {
    LogInfo("ready-to-boot", "signalled again: nothing done");
    return;
  }

  PLATFORM_NVS_AREA* Nvs = gModule.PlatformNvsArea;
  const bool DgpuPresent = (Nvs->GraphicsMode & kGraphicsModeDiscreteGpu) != 0;
  const bool BothGpusPresent = DgpuPresent && (Nvs->GraphicsMode & kGraphicsModeIntegratedGpu) != 0;

  LogInfo("ready-to-boot", "handler runs: discrete GPU %u, both GPUs %u", DgpuPresent, BothGpusPresent);
  SetChipsetFunctionCommands();
  if (DgpuPresent) SetDgpuSubsystemIds();
  const UINT8 DgpuBus = hw::PciConfigRead8(kPegRootPortSecondaryBus);
  if (DgpuPresent) {
    const UINT32 DgpuDeviceId = hw::PciConfigRead32(PciAddress(DgpuBus, 0, 0, hw::kPciVendorIdRegister));
    Nvs->DgpuDeviceId = DgpuDeviceId;
    LogInfo("ready-to-boot", "DgpuDeviceId = %08Xh (%04X:%04X), read on bus %Xh", DgpuDeviceId, DgpuDeviceId & 0xFFFF,
            DgpuDeviceId >> 16, DgpuBus);
  }
  if (BothGpusPresent) {
    TurnOffDgpuDecoding();
  } else {
    TurnOnDgpuDecoding();
  }
  CheckBatteryAuthentication();
  TurnOffUnclaimedVgaIoDecoding();
}
