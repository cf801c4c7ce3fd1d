// How the inspection program reaches the stand-in platform: the state of the
// components it plays and the trace of the calls they received.
#pragma once

#include "e2e/firmware/rig_scenario.h"
#include "uefi/base.h"

struct RIG_STAND_IN_PROTOCOL {
  static constexpr EFI_GUID Guid = {0x42660BC2, 0x3A94, 0x49D9, {0x90, 0x64, 0xF1, 0xFE, 0x3A, 0xC2, 0x24, 0x45}};

  const UINT8* EcRegisters;  // all 256 registers of the EC
  const RIG_PCD_TOKEN* PcdTokens;
  UINTN PcdTokenCount;
  UINTN NvsAreaSize;      // bytes the NVS area holds, from NvsAreaProtocol's address on
  const UINT8* OpRegion;  // the IGD OpRegion; null when the scenario has none
  UINTN OpRegionSize;
  UINT64 TscTableAtStart;  // the TSC frequency table when the stand-in started; 0: none

  // While on, the firmware's services the driver reaches through the system
  // table are traced too: the variable services, ResetSystem, WaitForEvent
  // and the text console. The inspection program turns it on around the
  // driver's entry point and the ready-to-boot signal only.
  VOID(EFIAPI* TraceFirmwareServices)(BOOLEAN On);
  // Writes the trace entries not written yet to the serial port.
  VOID(EFIAPI* WriteTrace)();
  // Installs the component the scenario held back; EFI_NOT_FOUND when it
  // holds back none or installed it already.
  EFI_STATUS(EFIAPI* InstallHeldBackComponent)();
  // Adds "event <Text>" to the trace, in its place among the calls.
  VOID(EFIAPI* RecordEvent)(const char* Text);
};
