// A board: one simulated notebook and one boot of it. Boards come from JSON
// files (the format is described in the README) or are built in code.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "uefi/base.h"

namespace sim {

struct BoardVariable {
  std::u16string Name;
  EFI_GUID Guid{};
  uint32_t Attributes = 0;
  std::vector<uint8_t> Data;
};

struct BoardPciFunction {
  PciLocation Location{};
  // Configuration bytes by offset; the rest of the space reads 0.
  std::map<uint16_t, uint8_t> Config;
  std::vector<uint16_t> ReadOnly;  // offsets whose bytes ignore writes
};

struct Board {
  std::string Name = "unnamed";
  std::string Description;

  // Firmware.
  uint32_t SystemTableRevision = (2u << 16) | 70;
  bool HobListPresent = true;
  uint32_t BootMode = 0;
  std::optional<uint64_t> TscTableAlreadyInstalled;  // the value of a table another component installed

  // Processor and timers.
  uint64_t TscHz = 2'400'000'000;
  uint32_t PmTimerStart = 0;
  bool InterruptsEnabled = true;

  std::vector<BoardPciFunction> Pci;
  std::map<uint8_t, uint8_t> Cmos;

  // Platform components.
  bool NvsAreaPresent = true;
  bool EcPresent = true;
  bool PanelPlatformPresent = true;
  bool PcdTokenNumberPresent = true;
  // Bytes of the NVS area as the platform leaves them before the driver
  // runs; the rest holds a pseudo-random fill.
  std::map<uint16_t, uint8_t> NvsBytes;
  std::map<uint8_t, uint8_t> EcRegisters;
  uint8_t SwitchableGraphics = 1;  // the byte IsSwitchableGraphics returns
  uint8_t BootStatusFlag = 0;
  bool PowerCyclePresent = true;
  bool PowerCycleReturns = true;  // false: the request ends the boot
  uint64_t PowerCycleData = 0x5A;
  uint64_t PowerCycleCookie = 0x1122334455667788ull;
  std::map<uint64_t, uint64_t> PcdTokens;

  std::vector<BoardVariable> Variables;
};

// The board compiled into the simulator: switchable graphics, both GPUs
// present, lid open, setup variables present.
Board DefaultBoard();
// Parses a board file; on error returns false and says why in *Error.
bool ParseBoard(const std::string& Json, Board* Out, std::string* Error);
bool LoadBoardFile(const std::string& Path, Board* Out, std::string* Error);

// Helpers for boards built in code.
BoardVariable* FindVariable(Board& B, const std::u16string& Name);
BoardPciFunction& AddPciId(Board& B, PciLocation Location, uint32_t VendorDevice);
void RemovePci(Board& B, PciLocation Location);

}  // namespace sim
