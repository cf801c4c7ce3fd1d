// The simulated notebook: one board, booted once. It builds genuine UEFI
// tables whose members are the simulator's functions, loads the driver (runs
// its entry point), and afterwards lets a test play the later events of the
// boot and inspect everything the driver did.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/platform_components.h"
#include "sim/board.h"
#include "sim/events.h"
#include "sim/faults.h"
#include "sim/guarded_region.h"
#include "sim/machine.h"
#include "sim/memory.h"
#include "sim/protocol_database.h"
#include "sim/trace.h"
#include "sim/variable_store.h"
#include "uefi/hob.h"
#include "uefi/system_table.h"

namespace sim {

struct BootOutcome {
  // The entry point returned (it does not when the platform shut down or
  // power-cycled during the main sequence).
  bool EntryReturned = false;
  EFI_STATUS EntryStatus = EFI_SUCCESS;
  std::optional<EFI_RESET_TYPE> Reset;  // ResetSystem was called
  bool PowerCycled = false;              // RequestPowerCycle did not return
};

struct PowerCycleRequest {
  bool ThisWasProtocol;
  uint64_t Request, CycleData, Cookie;
};

class Notebook {
 public:
  explicit Notebook(Board B);
  ~Notebook();
  Notebook(const Notebook&) = delete;
  Notebook& operator=(const Notebook&) = delete;

  // Loads the driver: runs DriverImageEntry with the system table. After an
  // error return the image is unloaded, as the DXE dispatcher does.
  BootOutcome LoadDriver();
  // The boot manager is about to boot: signals the ready-to-boot group.
  void SignalReadyToBoot();
  // Checks what must hold at the end of a boot: platform memory written only
  // in the driver's fields, no pool leaked. Adds to Violations().
  void CheckEndOfBoot();
  // The board for the next boot: the same machine with this boot's variable
  // store and CMOS.
  Board NextBoot() const;

  const Board& GetBoard() const { return board_; }
  Trace& GetTrace() { return trace_; }
  Violations& GetViolations() { return violations_; }
  Faults& GetFaults() { return faults_; }
  Machine& GetMachine() { return machine_; }
  Memory& GetMemory() { return memory_; }
  Events& GetEvents() { return events_; }
  ProtocolDatabase& GetProtocols() { return protocols_; }
  VariableStore& GetVariables() { return variables_; }
  EFI_SYSTEM_TABLE* SystemTable() { return &system_table_; }

  PLATFORM_NVS_AREA* NvsArea() { return reinterpret_cast<PLATFORM_NVS_AREA*>(nvs_.Data()); }
  GuardedRegion& NvsRegion() { return nvs_; }
  uint8_t EcRegister(uint8_t Register) const { return ec_registers_[Register]; }
  uint64_t PcdToken(uint64_t Token) const;
  bool PcdTokenWritten(uint64_t Token) const { return pcd_written_.count(Token) != 0; }
  const std::vector<PowerCycleRequest>& PowerCycleRequests() const { return power_cycle_requests_; }
  // The configuration table installed under Guid, or nullptr.
  const void* ConfigurationTable(const EFI_GUID& Guid) const;
  size_t ConfigurationTableCount() const { return config_tables_.size(); }

  // Protocol interfaces of the platform components (for tests that reach them).
  EC_ACCESS_PROTOCOL* EcProtocol() { return &ec_protocol_; }
  PANEL_PLATFORM_PROTOCOL* PanelPlatform() { return &panel_protocol_; }
  POWER_CYCLE_PROTOCOL* PowerCycle() { return &power_cycle_protocol_; }

  // Used by the service thunks.
  EFI_STATUS InstallConfigurationTable(const EFI_GUID* Guid, void* Table);
  [[noreturn]] void EndBoot();
  void RecordReset(EFI_RESET_TYPE Type) { outcome_.Reset = Type; }
  void RecordPowerCycle(PowerCycleRequest R) { power_cycle_requests_.push_back(R); }
  void UpdatePcdToken(uint64_t Token, uint64_t Value) {
    pcd_tokens_[Token] = Value;
    pcd_written_.insert(Token);
  }
  uint8_t& EcRegisterRef(uint8_t Register) { return ec_registers_[Register]; }

 private:
  void BuildSystemTable();
  void InstallPlatformComponents();
  void BuildMachine();

  Board board_;
  Trace trace_;
  Violations violations_;
  Faults faults_;
  Machine machine_;
  Memory memory_;
  Events events_;
  ProtocolDatabase protocols_;
  VariableStore variables_;

  EFI_SYSTEM_TABLE system_table_{};
  EFI_BOOT_SERVICES boot_services_{};
  EFI_RUNTIME_SERVICES runtime_services_{};
  std::vector<EFI_CONFIGURATION_TABLE> config_tables_;
  EFI_HOB_HANDOFF_INFO_TABLE hob_{};
  uint64_t preinstalled_tsc_table_ = 0;

  GuardedRegion nvs_;
  NVS_AREA_PROTOCOL nvs_protocol_{};
  EC_ACCESS_PROTOCOL ec_protocol_{};
  PANEL_PLATFORM_PROTOCOL panel_protocol_{};
  POWER_CYCLE_PROTOCOL power_cycle_protocol_{};
  PCD_TOKEN_NUMBER_PROTOCOL pcd_protocol_{};
  uint8_t ec_registers_[256] = {};
  std::map<uint64_t, uint64_t> pcd_tokens_;
  std::set<uint64_t> pcd_written_;
  std::vector<PowerCycleRequest> power_cycle_requests_;

  BootOutcome outcome_;
  std::jmp_buf end_of_boot_;
  bool in_boot_ = false;
};

// The notebook whose services the thunks serve; set while one exists.
Notebook& CurrentNotebook();

}  // namespace sim
