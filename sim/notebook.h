// The simulated notebook: one board, booted once. It builds genuine UEFI
// tables whose members are the simulator's functions, loads the driver (runs
// its entry point), and afterwards lets a test play the later events of the
// boot and inspect everything the driver did.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/platform_components.h"
#include "sim/board.h"
#include "sim/console.h"
#include "sim/display_platform.h"
#include "sim/driver_image.h"
#include "sim/events.h"
#include "sim/faults.h"
#include "sim/guarded_region.h"
#include "sim/machine.h"
#include "sim/memory.h"
#include "sim/pch_gpio.h"
#include "sim/pcd_protocol.h"
#include "sim/pci_io.h"
#include "sim/protocol_database.h"
#include "sim/smm_communication.h"
#include "sim/smm_core.h"
#include "sim/trace.h"
#include "sim/variable_store.h"
#include "uefi/device_path_from_text.h"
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
  // A notebook of a board that the caller keeps, unchanged, while the
  // notebook lives: nothing of it is copied.
  explicit Notebook(const Board* B);
  ~Notebook();
  Notebook(const Notebook&) = delete;
  Notebook& operator=(const Notebook&) = delete;

  // Loads the driver: runs DriverImageEntry with the system table. After an
  // error return the image is unloaded, as the DXE dispatcher does.
  BootOutcome LoadDriver();
  // The dispatcher unloads the driver's image: none of its events or SMM
  // notifications may still call into it, and what it is given from now on
  // is another module's.
  void UnloadDriverImage();
  // The boot manager is about to boot: signals the ready-to-boot group.
  void SignalReadyToBoot();
  // Checks what must hold at the end of a boot: platform memory written only
  // in the driver's fields, no pool leaked, every variable write one the
  // driver may make (sim/variable_write_rules.h); after an unloading, no
  // memory of the image left that the platform does not still reach and no
  // PCD entry pointing into it. Adds to Violations().
  void CheckEndOfBoot();
  // The board for the next boot: the same machine with the non-volatile
  // variables and the CMOS this boot left.
  Board NextBoot() const;
  // The same, written over *Next, whose storage it reuses.
  void WriteNextBoot(Board* Next) const;

  const Board& GetBoard() const { return board_; }
  Trace& GetTrace() { return trace_; }
  Violations& GetViolations() { return violations_; }
  Faults& GetFaults() { return faults_; }
  // The calibration reads the PM timer once for its start and then until the
  // count is past start + 3579: its second reading is made one tick past
  // that already, so the wait ends at once.
  void SkipCalibrationWait();
  Machine& GetMachine() { return machine_; }
  // The debug UART, and the lines the debug image wrote to it (none from the
  // release image), each without its CR LF.
  DebugUart& GetDebugUart() { return debug_uart_; }
  const std::vector<std::string>& DebugLines() const { return debug_uart_.Lines(); }
  PchGpio& GetPchGpio() { return pch_gpio_; }
  Memory& GetMemory() { return memory_; }
  Events& GetEvents() { return events_; }
  ProtocolDatabase& GetProtocols() { return protocols_; }
  VariableStore& GetVariables() { return variables_; }
  EFI_SYSTEM_TABLE* SystemTable() { return &system_table_; }
  // The handle LoadDriver passed as ImageHandle, with its loaded image
  // protocol; null before loading and after unloading.
  EFI_HANDLE ImageHandle() const { return image_.Handle(); }
  const EFI_LOADED_IMAGE_PROTOCOL& LoadedImage() const { return image_.LoadedImage(); }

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

  // EFI_PCD_PROTOCOL's entries, and SMM communication with the lock-box keeper.
  PcdTokenSpaces& GetPcdTokenSpaces() { return pcd_spaces_; }
  SmmCommunication& GetSmmCommunication() { return smm_; }
  // EFI_SMM_BASE2_PROTOCOL, the SMM system table and the SMM protocol database.
  SmmCore& GetSmmCore() { return smm_core_; }
  // The system table's console, and the PCI bus driver's EFI_PCI_IO_PROTOCOL
  // instances.
  Console& GetConsole() { return console_; }
  PciIoDevices& GetPciIo() { return pci_io_; }

  // The platform installs EFI_DXE_SMM_READY_TO_LOCK_PROTOCOL on a new handle;
  // a second call is a second installation.
  void InstallDxeSmmReadyToLock();

  // The SMRAM side (sim/notebook_smm.cpp). The SMM core installs Protocol in
  // the SMM protocol database: EFI_SMM_READY_TO_LOCK_PROTOCOL as the platform
  // locks SMRAM (after the DXE one), kSmmExitBootServicesNotifyGuid when the
  // OS loader ends boot services, kSmmLegacyBootNotifyGuid at a legacy boot.
  void InstallSmmProtocol(const EFI_GUID& Protocol);
  // The notebook wakes from S3: the firmware puts the lock boxes with
  // attribute bit 0 back where they were saved from.
  void ResumeFromS3();

  // The graphics side (sim/notebook_display.cpp). A graphics driver installs
  // board EDID instance Index now: its device path and its EDID Discovered
  // protocol on a new handle, the notifications running once both are there.
  void InstallEdidInstance(size_t Index);
  // Every board EDID instance not installed yet, in board order, in one go:
  // the notifications run once all of them are there.
  void InstallLateEdidInstances();
  void InstallIgdOpRegion();
  // The protocol with the platform configuration GUID (ZorvikConfigGuid).
  void InstallPlatformConfigProtocol();
  // The board's display events after the entry, in their order.
  void RunLaterEvents();
  // The EDID instances, the OpRegion, the Legacy BIOS and the panel hook calls.
  DisplayPlatform& Display() { return *display_; }

  // Used by the service thunks.
  EFI_STATUS InstallConfigurationTable(const EFI_GUID* Guid, void* Table);
  [[noreturn]] void EndBoot();
  void RecordReset(EFI_RESET_TYPE Type) { outcome_.Reset = Type; }
  void RecordPowerCycle(PowerCycleRequest R) { power_cycle_requests_.push_back(R); }
  void UpdatePcdToken(uint64_t Token, uint64_t Value) {
    pcd_tokens_[Token] = Value;
    pcd_written_.insert(Token);
  }
  // A Set of the token failed by fault injection: what it keeps then is the
  // firmware's doing.
  void NotePcdTokenWriteRefused(uint64_t Token) { pcd_write_refused_.insert(Token); }
  uint8_t& EcRegisterRef(uint8_t Register) { return ec_registers_[Register]; }
  // The device paths the text conversion handed out, each as converted.
  void RecordConvertedPath(std::vector<uint8_t> Path) { converted_paths_.push_back(std::move(Path)); }
  const std::vector<std::vector<uint8_t>>& ConvertedPaths() const { return converted_paths_; }

 private:
  Notebook(std::optional<Board> Owned, const Board* Borrowed);
  void BuildSystemTable();
  // Points the system table at the configuration tables, with its CRC32 anew.
  void PublishConfigurationTables();
  void InstallPlatformComponents();
  void BuildMachine();
  void InstallS3Platform();
  void InstallSmmCore();
  void InstallDisplayComponents();
  // Runs platform code that may signal the driver's notifications.
  void RunPlatformEvent(const std::string& TraceEntry, const std::function<void()>& Install);
  void CheckWhatTheUnloadedImageLeft();

  std::optional<Board> owned_board_;
  const Board& board_;
  Trace trace_;
  Violations violations_;
  Faults faults_;
  Machine machine_;
  DebugUart debug_uart_;
  PchGpio pch_gpio_;
  Memory memory_;
  Events events_;
  ProtocolDatabase protocols_;
  VariableStore variables_{violations_};

  EFI_SYSTEM_TABLE system_table_{};
  EFI_BOOT_SERVICES boot_services_{};
  EFI_RUNTIME_SERVICES runtime_services_{};
  std::vector<EFI_CONFIGURATION_TABLE> config_tables_;
  EFI_HOB_HANDOFF_INFO_TABLE hob_{};
  uint64_t preinstalled_tsc_table_ = 0;
  DriverImage image_;

  GuardedRegion nvs_;
  NVS_AREA_PROTOCOL nvs_protocol_{};
  EC_ACCESS_PROTOCOL ec_protocol_{};
  PANEL_PLATFORM_PROTOCOL panel_protocol_{};
  POWER_CYCLE_PROTOCOL power_cycle_protocol_{};
  PCD_TOKEN_NUMBER_PROTOCOL pcd_protocol_{};
  uint8_t ec_registers_[256] = {};
  std::map<uint64_t, uint64_t> pcd_tokens_;
  std::set<uint64_t> pcd_written_;
  std::set<uint64_t> pcd_write_refused_;
  std::vector<PowerCycleRequest> power_cycle_requests_;
  PcdTokenSpaces pcd_spaces_;
  EFI_PCD_PROTOCOL pcd_spaces_protocol_{};
  SmmCommunication smm_;
  SmmCore smm_core_;
  Console console_;
  PciIoDevices pci_io_;
  EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL device_path_from_text_{};
  std::vector<std::vector<uint8_t>> converted_paths_;
  std::optional<DisplayPlatform> display_;  // built by InstallDisplayComponents

  BootOutcome outcome_;
  std::jmp_buf end_of_boot_;
  bool in_boot_ = false;
  bool image_unloaded_ = false;
};

// The notebook whose services the thunks serve; set while one exists.
Notebook& CurrentNotebook();

}  // namespace sim
