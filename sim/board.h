// A board: one simulated notebook and one boot of it. Boards come from JSON
// files (the keys are in sim/board_file_keys.cpp, described in docs/simulator.md)
// or are built in code.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/debug_uart.h"
#include "sim/display_board.h"
#include "sim/events.h"
#include "sim/legacy_bios.h"
#include "sim/machine.h"
#include "uefi/base.h"

namespace sim {

struct BoardVariable {
  std::u16string Name;
  EFI_GUID Guid{};
  uint32_t Attributes = 0;
  std::vector<uint8_t> Data;
  // Locked by the platform's variable policy: SetVariable refuses it with
  // EFI_WRITE_PROTECTED.
  bool WriteProtected = false;
};

struct BoardPciFunction {
  PciLocation Location{};
  // Configuration bytes by offset; the rest of the space reads 0.
  std::map<uint16_t, uint8_t> Config;
  // Offsets whose bytes drop every write, and offsets whose bytes take every
  // write as written where the header rules would keep or clear bits (an
  // identification register a device lets firmware rewrite, say).
  std::vector<uint16_t> ReadOnly;
  std::vector<uint16_t> Writable;
  // The function's EFI_PCI_IO_PROTOCOL and the attributes it reports.
  bool HasPciIo = true;
  uint64_t PciIoSupported = 0;
  uint64_t PciIoCurrent = 0;
  // Registers of the memory window at BAR0, by offset; with any given, the
  // window is modelled (kBar0WindowSize bytes at BAR0 without its flag bits).
  static constexpr uint32_t kBar0WindowSize = 16u << 20;
  std::map<uint32_t, uint8_t> Bar0Registers;
};

// A keystroke as EFI_INPUT_KEY carries it.
struct ConsoleKey {
  uint16_t ScanCode = 0;
  char16_t UnicodeChar = 0;
};

struct BoardPcdEntry {
  EFI_GUID TokenSpace{};
  uint64_t Token = 0;
  uint64_t Value = 0;
};

struct Board {
  std::string Name = "unnamed";
  std::string Description;

  // Firmware.
  uint32_t SystemTableRevision = (2u << 16) | 70;
  bool HobListPresent = true;
  uint32_t BootMode = 0;
  std::optional<uint64_t> TscTableAlreadyInstalled;  // the value of a table another component installed
  // The order of the notify functions of one TPL that are due together.
  NotifyOrder NotifyFunctionOrder = NotifyOrder::Signal;

  // Processor and timers.
  uint64_t TscHz = 2'400'000'000;
  uint32_t PmTimerStart = 0;
  // Every read of the PM timer port returns this value instead of the count
  // (FFFFFFFFh: the port does not decode; a 24-bit value: the timer stopped).
  std::optional<uint32_t> PmTimerStuck;
  bool InterruptsEnabled = true;
  // The debug UART at board::kDebugUartPort, which only the debug image uses.
  DebugUartState DebugUart = DebugUartState::Working;
  // The rate the platform set the UART to: what the report's time on the
  // wire is reckoned at.
  uint32_t DebugUartBaud = 115200;

  std::vector<BoardPciFunction> Pci;
  std::map<uint8_t, uint8_t> Cmos;

  // PCH GPIO communities: the group layout of the chipset's series (1 or 2;
  // 0 models none, so any access there is a violation), and configuration
  // dword 0 by pad in GpioPad form; other pads read PchGpio::kUnconfiguredPad.
  uint8_t GpioSeries = 0;
  std::map<uint32_t, uint32_t> GpioPads;

  // Platform components.
  bool NvsAreaPresent = true;
  bool EcPresent = true;
  bool PanelPlatformPresent = true;
  bool PcdTokenNumberPresent = true;
  bool DevicePathFromTextPresent = true;
  // Bytes of the NVS area as the platform leaves them before the driver
  // runs; the rest holds a pseudo-random fill.
  std::map<uint16_t, uint8_t> NvsBytes;
  std::map<uint8_t, uint8_t> EcRegisters;
  uint8_t SwitchableGraphics = 1;  // the byte IsSwitchableGraphics returns
  uint8_t BootStatusFlag = 0;
  uint8_t PanelHookResult = 0;  // the BOOLEAN ApplyPanelHook returns
  bool PowerCyclePresent = true;
  bool PowerCycleReturns = true;  // false: the request ends the boot
  uint64_t PowerCycleData = 0x5A;
  uint64_t PowerCycleCookie = 0x1122334455667788ull;
  std::map<uint64_t, uint64_t> PcdTokens;

  // EFI_PCD_PROTOCOL and its dynamic entries by token space.
  bool PcdProtocolPresent = true;
  std::vector<BoardPcdEntry> PcdTokenSpaces;
  // Another module of the platform initialised the S3 boot script table
  // first: the simulator creates its control block (a zeroed reserved page)
  // and points PCD entry 30000h of the boot script token space at it.
  bool BootScriptControlByAnotherModule = false;

  // SMM: communication, the lock-box keeper behind it, and when the platform
  // installs EFI_DXE_SMM_READY_TO_LOCK_PROTOCOL (tests install it themselves
  // with Notebook::InstallDxeSmmReadyToLock).
  bool SmmCommunicationPresent = true;
  bool LockBoxKeeperPresent = true;
  enum class ReadyToLock { Never, AtStart, BeforeReadyToBoot };
  ReadyToLock DxeSmmReadyToLock = ReadyToLock::Never;
  // EFI_SMM_BASE2_PROTOCOL in the DXE protocol database, and whether the
  // driver is loaded inside SMRAM (InSmm TRUE) rather than as the boot-service
  // driver it is. Inside SMRAM ./run also plays the SMRAM lifecycle: SMM
  // ready-to-lock after the DXE one, the end of boot after ready-to-boot, and
  // an S3 resume.
  bool SmmBase2Present = true;
  bool InSmram = false;

  std::vector<BoardVariable> Variables;

  // The graphics drivers' EDID Discovered instances, the IGD OpRegion and
  // what is installed after the entry (sim/display_board.h); the CSM.
  BoardDisplay Display;
  BoardLegacyBios LegacyBios;

  // The keys the user types at the console, in order.
  std::vector<ConsoleKey> Keys;

  // Whether the notebook keeps a trace of the calls (not a board file's
  // setting): off where nobody reads it, in the fuzz targets, and every
  // check of the boot still runs.
  bool TraceCalls = true;
  // Whether the TSC calibration's millisecond of PM timer passes at its
  // second reading (not a board file's setting either): for the fuzz targets
  // and the benchmark, whose boots would otherwise spend most of their time
  // in that wait (some 1850 timer reads). Nothing an input decides runs
  // in it.
  bool SkipCalibrationWait = false;
};

// The board compiled into the simulator: switchable graphics, both GPUs
// present, lid open, setup variables present.
Board DefaultBoard();
// Parses a board file; on error returns false and says in *Error where and
// why: "<Source>: variables[2].name: missing".
bool ParseBoard(const std::string& Json, Board* Out, std::string* Error, const std::string& Source = "board");
bool LoadBoardFile(const std::string& Path, Board* Out, std::string* Error);

// Helpers for boards built in code.
BoardVariable* FindVariable(Board& B, const std::u16string& Name);
BoardPciFunction& AddPciId(Board& B, PciLocation Location, uint32_t VendorDevice);
// A PCI-to-PCI bridge (header type 1, class 0604h) that decodes the buses
// from Secondary to Subordinate.
BoardPciFunction& AddPciBridge(Board& B, PciLocation Location, uint32_t VendorDevice, uint8_t Secondary,
                               uint8_t Subordinate);
void RemovePci(Board& B, PciLocation Location);

}  // namespace sim
