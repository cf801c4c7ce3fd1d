/*
 * Builds a simulated notebook from a board description, runs the driver's entry point inside it
 * and judges what the driver leaves behind. The constructor fills the machine, variables, system
 * table and protocols from the board, then attaches the machine as the host bus. LoadDriver and
 * SignalReadyToBoot each set a jump target, so that EndBoot can leave driver code from any call
 * depth. After a boot, CheckEndOfBoot reports leaks, stray writes and dangling pointers as
 * violations, and WriteNextBoot carries the surviving variables and CMOS bytes into the board for
 * another boot. One notebook may exist at a time, because services find it through a process-wide
 * pointer.
 */
#include "sim/notebook.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "driver/startup_services.h"
#include "hw/board_profile.h"
#include "s3/boot_script_format.h"
#include "sim/boot_script_decoder.h"
#include "sim/device_path_from_text.h"
#include "sim/driver_state.h"
#include "sim/service_tables.h"
#include "sim/table_crc32.h"
#include "sim/uefi_text.h"
#include "sim/variable_write_rules.h"
#include "uefi/guids.h"

extern "C" EFI_STATUS EFIAPI DriverImageEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);

namespace sim {
namespace {

// Set by the constructor and cleared by the destructor; null whenever no notebook lives.
Notebook* gCurrent = nullptr;

// The fields of the NVS area the driver owns, and the bits of each it may change.
void AllowDriverNvsFields(GuardedRegion& Nvs) {
  Nvs.AllowWrites(offsetof(PLATFORM_NVS_AREA, DgpuDeviceId), 4);
  // The last argument is a bit mask: of this byte only the named bits may change, where the calls
  // without a mask open whole bytes.
  Nvs.AllowWrites(offsetof(PLATFORM_NVS_AREA, DisplayFeatures), 1, kDisplayFeaturesIntegratedGpu);
  Nvs.AllowWrites(offsetof(PLATFORM_NVS_AREA, PanelIndex), 1);
  Nvs.AllowWrites(offsetof(PLATFORM_NVS_AREA, DisplayControlByte), 1);
  Nvs.AllowWrites(offsetof(PLATFORM_NVS_AREA, PanelHookFlags), 1, 0x01);
  Nvs.AllowWrites(offsetof(PLATFORM_NVS_AREA, GraphicsMode), 1);
  Nvs.AllowWrites(offsetof(PLATFORM_NVS_AREA, PanelHActive), 2);
  Nvs.AllowWrites(offsetof(PLATFORM_NVS_AREA, PanelRecord), 24);
  Nvs.AllowWrites(offsetof(PLATFORM_NVS_AREA, PanelEdid), 128);
}

}  // namespace

Notebook& CurrentNotebook() {
  if (gCurrent == nullptr) std::abort();
  return *gCurrent;
}

void Notebook::SkipCalibrationWait() {
  // The sum wraps to 24 bits, as the timer value does. With a start of FFFFFFh and T ticks per
  // millisecond, FFFFFFh + T + 1 is 1000000h + T, and the mask leaves T.
  const uint32_t PastTarget = (board_.PmTimerStart + kPmTimerTicksPerMillisecond + 1) & 0xFFFFFF;
  faults_.FailAt("IO.In32(" + Hex(board::kAcpiPmTimerPort) + ")", 2, PastTarget);
}

Notebook::Notebook(Board B) : Notebook(std::move(B), nullptr) {}

// B must not be null: the constructor this delegates to would then turn to the owned board, which
// is empty here.
Notebook::Notebook(const Board* B) : Notebook(std::nullopt, B) {}

// Exactly one of the two arguments carries a board. Members are initialized in the order the class
// declares them, so owned_board_ has to be declared ahead of board_, which is initialized from it.
Notebook::Notebook(std::optional<Board> Owned, const Board* Borrowed)
    : owned_board_(std::move(Owned)),
      board_(Borrowed != nullptr ? *Borrowed : *owned_board_),
      machine_(trace_, violations_, faults_),
      debug_uart_(board::kDebugUartPort, board_.DebugUart),
      pch_gpio_(board_.GpioSeries),
      memory_(violations_),
      events_(violations_),
      protocols_(events_),
      nvs_("NVS area", 0x1000, 0x4E565341),
      smm_(trace_, violations_, faults_, memory_),
      smm_core_(trace_, violations_, faults_, memory_) {
  if (gCurrent != nullptr) std::abort();  // one notebook at a time
  gCurrent = this;
  trace_.SetRecording(board_.TraceCalls);
  if (board_.SkipCalibrationWait) SkipCalibrationWait();
  events_.SetNotifyOrder(board_.NotifyFunctionOrder);
  BuildMachine();
  for (const auto& V : board_.Variables) {
    variables_.Put(V.Name, V.Guid, V.Attributes, V.Data);
    if (V.WriteProtected) variables_.WriteProtect(V.Name, V.Guid);
  }
  for (const auto& [Token, Value] : board_.PcdTokens) pcd_tokens_[Token] = Value;
  for (const auto& [Register, Value] : board_.EcRegisters) ec_registers_[Register] = Value;
  BuildSystemTable();
  InstallPlatformComponents();
  InstallS3Platform();
  InstallSmmCore();
  InstallDisplayComponents();
  // An offset past the area is dropped without a report.
  for (const auto& [Offset, Value] : board_.NvsBytes) {
    if (Offset < nvs_.Size()) nvs_.Data()[Offset] = Value;
  }
  AllowDriverNvsFields(nvs_);
  // Taken after the board's own bytes are in place, so that they belong to the starting state and
  // are not mistaken for writes of the driver.
  nvs_.Snapshot();
  hw::AttachHostBus(&machine_);
}

Notebook::~Notebook() {
  // Detached in the destructor's body, which runs before the members are destroyed, so the bus is
  // not left pointing at a dead machine_.
  hw::AttachHostBus(nullptr);
  gCurrent = nullptr;
}

void Notebook::BuildMachine() {
  machine_.SetTscFrequency(board_.TscHz);
  machine_.SetPmTimer(board::kAcpiPmTimerPort, board_.PmTimerStart);
  if (board_.PmTimerStuck) machine_.SetPmTimerStuck(*board_.PmTimerStuck);
  machine_.SetInterruptsEnabledDirect(board_.InterruptsEnabled);
  machine_.SetPciExpressWindow(board::kPciExpressBase, board::kPciExpressBusCount);
  machine_.MapIoDevice("the debug UART", debug_uart_.Base(), DebugUart::kRegisterCount, &debug_uart_);
  for (const auto& F : board_.Pci) {
    PciFunction& Function = machine_.AddPciFunction(F.Location);
    for (const auto& [Offset, Value] : F.Config) Function.Config[Offset] = Value;
    for (uint16_t Offset : F.ReadOnly) Function.ReadOnly[Offset] = true;
    for (uint16_t Offset : F.Writable) Function.Writable[Offset] = true;
    // Needs the configuration bytes copied above, since the window's address is read back from
    // BAR0 at offset 10h. The mask clears the low four bits: a BAR0 of F000000Ch puts the window
    // at F0000000h.
    if (!F.Bar0Registers.empty()) {
      // The window lies where BAR0 points, its flag bits aside.
      MmioRegion* Window = machine_.AddMmioRegion("a PCI function's BAR0 window", Function.Read(0x10, 4) & 0xFFFFFFF0u,
                                                  BoardPciFunction::kBar0WindowSize);
      if (Window != nullptr) {
        for (const auto& [Offset, Value] : F.Bar0Registers) Window->Bytes[Offset] = Value;
      }
    }
  }
  for (const auto& [Index, Value] : board_.Cmos) machine_.SetCmos(Index, Value);
  // A board with another series gets no GPIO window at all.
  if (board_.GpioSeries == 1 || board_.GpioSeries == 2) {
    machine_.MapMmioDevice("the PCH private configuration window", pch_gpio_.WindowBase(), PchGpio::kWindowSize,
                           &pch_gpio_);
  }
  for (const auto& [Pad, Value] : board_.GpioPads) {
    // A pad the series lacks is a mistake in the board description; it is reported so that a test
    // does not run on with the pad silently missing.
    if (!pch_gpio_.SetPadDw0(Pad, Value)) violations_.Report("board: the GPIO series has no pad " + Hex(Pad));
  }
}

void Notebook::BuildSystemTable() {
  boot_services_ = FilledOnce<EFI_BOOT_SERVICES, FillBootServices>();
  runtime_services_ = FilledOnce<EFI_RUNTIME_SERVICES, FillRuntimeServices>();
  system_table_.Hdr.Signature = EFI_SYSTEM_TABLE::kSignature;
  system_table_.Hdr.Revision = board_.SystemTableRevision;
  system_table_.Hdr.HeaderSize = sizeof(system_table_);
  system_table_.FirmwareVendor = const_cast<CHAR16*>(u"Zorvik simulated firmware");
  system_table_.BootServices = &boot_services_;
  system_table_.RuntimeServices = &runtime_services_;

  if (board_.HobListPresent) {
    hob_.Header.HobType = EFI_HOB_TYPE_HANDOFF;
    hob_.Header.HobLength = sizeof(hob_);
    hob_.Version = 9;
    hob_.BootMode = board_.BootMode;
    config_tables_.push_back({EFI_HOB_LIST_GUID, &hob_});
  }
  if (board_.TscTableAlreadyInstalled) {
    // Copied into a member because the table entry keeps a bare pointer, which must stay good for
    // as long as the system table is used.
    preinstalled_tsc_table_ = *board_.TscTableAlreadyInstalled;
    config_tables_.push_back({kTscFrequencyGuid, &preinstalled_tsc_table_});
  }
  // The console is given the system table before the tables are published, because publishing ends
  // with the header's CRC32 and a later change to the table would make it stale.
  console_.Attach(system_table_, events_, board_.Keys);
  PublishConfigurationTables();
}

// Has to run after every change to config_tables_: adding an entry may move the vector's storage,
// which leaves the old ConfigurationTable pointer dangling, and the count and pointer are both
// covered by the CRC32.
void Notebook::PublishConfigurationTables() {
  system_table_.NumberOfTableEntries = config_tables_.size();
  system_table_.ConfigurationTable = config_tables_.data();
  UpdateTableCrc32(system_table_.Hdr);
}

void Notebook::InstallPlatformComponents() {
  FillEcAccess(&ec_protocol_);
  FillPanelPlatform(&panel_protocol_);
  FillPowerCycle(&power_cycle_protocol_);
  FillPcdTokenNumber(&pcd_protocol_);
  nvs_protocol_.Area = NvsArea();

  auto Install = [this](bool Present, const EFI_GUID& Guid, void* Interface) {
    if (!Present) return;
    // A fresh null handle for each call keeps the protocols on handles of their own.
    EFI_HANDLE Handle = nullptr;
    IgnoreStatus(protocols_.Install(&Handle, Guid, Interface));
  };
  Install(board_.NvsAreaPresent, NVS_AREA_PROTOCOL::Guid, &nvs_protocol_);
  Install(board_.EcPresent, EC_ACCESS_PROTOCOL::Guid, &ec_protocol_);
  Install(board_.PanelPlatformPresent, PANEL_PLATFORM_PROTOCOL::Guid, &panel_protocol_);
  Install(board_.PowerCyclePresent, POWER_CYCLE_PROTOCOL::Guid, &power_cycle_protocol_);
  Install(board_.PcdTokenNumberPresent, PCD_TOKEN_NUMBER_PROTOCOL::Guid, &pcd_protocol_);
  FillDevicePathFromText(&device_path_from_text_);
  Install(board_.DevicePathFromTextPresent, EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL::Guid, &device_path_from_text_);
  pci_io_.Install(board_, protocols_);
}

BootOutcome Notebook::LoadDriver() {
  // Cleared first, so a boot that leaves through EndBoot reports EntryReturned as false. The
  // outcome is a member, not a local, as a local changed after setjmp has no defined value once
  // longjmp returns.
  outcome_ = {};
  // A freshly loaded image starts with its module-wide values zeroed.
  sim::ResetDriverState();
  in_boot_ = true;
  image_.Load(protocols_, &system_table_);
  // Follows Load, which settles the image's base and size.
  hw::AttachHostImage(reinterpret_cast<uintptr_t>(image_.LoadedImage().ImageBase), image_.LoadedImage().ImageSize);
  if (setjmp(end_of_boot_) == 0) {
    const EFI_STATUS Status = DriverImageEntry(image_.Handle(), &system_table_);
    outcome_.EntryReturned = true;
    outcome_.EntryStatus = Status;
    // An entry point that returns an error has its image unloaded, as UEFI does with a driver. An
    // image that left through EndBoot stays loaded.
    if (Status.IsError()) UnloadDriverImage();
  }
  in_boot_ = false;
  return outcome_;
}

// Tells each part that tracks the image's work that it is gone. From here on memory_ no longer
// marks new blocks as the image's, and CheckEndOfBoot adds its checks for an unloaded image.
void Notebook::UnloadDriverImage() {
  image_unloaded_ = true;
  events_.UnloadDriverImage();
  smm_core_.UnloadDriverImage();
  memory_.UnloadImage();
  image_.Unload(protocols_);
}

void Notebook::SignalReadyToBoot() {
  in_boot_ = true;
  // Reuses the jump buffer of LoadDriver, so the two must not be nested: the inner setjmp would
  // overwrite the outer target.
  if (setjmp(end_of_boot_) == 0) {
    trace_.Record("Platform.SignalReadyToBoot");
    events_.SignalGroup(EFI_EVENT_GROUP_READY_TO_BOOT);
  }
  in_boot_ = false;
}

void Notebook::EndBoot() {
  // in_boot_ is true only while LoadDriver or SignalReadyToBoot is still on the stack; jumping to
  // a frame that has returned would be undefined.
  if (!in_boot_) std::abort();
  std::longjmp(end_of_boot_, 1);
}

// Adds, replaces or removes by GUID: a known GUID with a table swaps the pointer in place, with a
// null table drops the entry, and an unknown GUID with a null table is EFI_NOT_FOUND.
EFI_STATUS Notebook::InstallConfigurationTable(const EFI_GUID* Guid, void* Table) {
  if (Guid == nullptr) return EFI_INVALID_PARAMETER;
  for (auto It = config_tables_.begin(); It != config_tables_.end(); ++It) {
    if (It->VendorGuid == *Guid) {
      if (Table == nullptr) {
        // Invalidates the iterator, so the loop must not go on; the return below sees to that.
        config_tables_.erase(It);
      } else {
        It->VendorTable = Table;
      }
      PublishConfigurationTables();
      return EFI_SUCCESS;
    }
  }
  if (Table == nullptr) return EFI_NOT_FOUND;
  config_tables_.push_back({*Guid, Table});
  PublishConfigurationTables();
  return EFI_SUCCESS;
}

const void* Notebook::ConfigurationTable(const EFI_GUID& Guid) const {
  for (const auto& Entry : config_tables_) {
    if (Entry.VendorGuid == Guid) return Entry.VendorTable;
  }
  return nullptr;
}

uint64_t Notebook::PcdToken(uint64_t Token) const {
  auto It = pcd_tokens_.find(Token);
  // An unset token reads 0, the same as one set to 0.
  return It == pcd_tokens_.end() ? 0 : It->second;
}

void Notebook::CheckEndOfBoot() {
  nvs_.Check(violations_);
  display_->Check(violations_);
  debug_uart_.Check(violations_);
  CheckDriverVariableWrites(variables_.Writes(), converted_paths_, violations_);
  memory_.Check();
  for (const auto& [Buffer, Block] : memory_.Pools()) {
    bool OwnedByTable = false;
    // Only a table that starts exactly at the block's first byte owns it; a pointer into its
    // middle does not count.
    for (const auto& Entry : config_tables_) OwnedByTable |= Entry.VendorTable == Buffer;
    // SMRAM pool stays for the life of the platform.
    OwnedByTable |= smm_core_.IsSmramPool(Buffer);
    if (!OwnedByTable && !Block.ReleaseRefused) {
      violations_.Report(PoolBlockName(Block) + " never freed");
    }
  }
  for (const auto& [Base, Block] : memory_.PageBlocks()) {
    // Pages of other types may outlive boot and are no leak here; those an unloaded image left are
    // judged separately below.
    if ((Block.Type == EfiBootServicesData || Block.Type == EfiBootServicesCode) && !Block.ReleaseRefused) {
      violations_.Report("boot services pages at " + Hex(Base) + " never freed");
    }
  }
  if (image_unloaded_) CheckWhatTheUnloadedImageLeft();
}

// Memory outlives an unloaded image only where the platform still reaches
// it: a boot script control block that a PCD entry names and its table, or
// a place the keeper puts a lock box back into on S3 resume (which must not
// be memory the image freed). A PCD entry the image wrote may point into
// neither its freed memory nor, unless the keeper restores there or the
// firmware refused the image's write, into memory it still holds.
void Notebook::CheckWhatTheUnloadedImageLeft() {
  std::vector<uint64_t> Reached, RestoredOnResume;
  for (const uint64_t Control : {DxeBootScriptControlAddress(*this), SmramBootScriptControlAddress(*this)}) {
    if (Control == 0) continue;
    Reached.push_back(Control);
    const auto* Block = reinterpret_cast<const void*>(static_cast<uintptr_t>(Control));
    // The control block is read only if all of it lies in one live block, since its address comes
    // from the platform's records and may be stale.
    if (memory_.IsAllocated(Block, sizeof(BOOT_SCRIPT_CONTROL))) {
      Reached.push_back(ReadBootScriptControl(Control).ScriptBase);
    }
  }
  for (const LockBox& Box : smm_.Keeper().Boxes()) {
    // Only a box with attribute bit 0 set counts as put back where it was saved from.
    if ((Box.Attributes & 1) == 0) continue;
    RestoredOnResume.push_back(Box.SavedFrom);
    if (memory_.FreedByImage(Box.SavedFrom)) {
      violations_.Report("lock box " + GuidName(Box.Guid) +
                         " is put back on resume into memory the unloaded driver image freed");
    }
  }
  auto AnyIn = [](const std::vector<uint64_t>& Addresses, uint64_t Base, uint64_t End) {
    for (const uint64_t Address : Addresses) {
      // The end is exclusive: for one page at 30000000h, 30000FFFh is inside and 30001000h is not.
      if (Address >= Base && Address < End) return true;
    }
    return false;
  };
  auto Kept = [&](uint64_t Base, uint64_t End) {
    return AnyIn(Reached, Base, End) || AnyIn(RestoredOnResume, Base, End);
  };

  for (const auto& [Base, Block] : memory_.PageBlocks()) {
    // Boot services pages are counted as leaks above.
    if (!Block.ByImage || Block.ReleaseRefused || Block.Type == EfiBootServicesData ||
        Block.Type == EfiBootServicesCode || Kept(Base, Base + Block.Pages * EFI_PAGE_SIZE)) {
      continue;
    }
    violations_.Report(std::string(MemoryTypeName(Block.Type)) + " pages at " + Hex(Base) +
                       " left by the unloaded driver image");
  }
  for (const auto& [Buffer, Block] : memory_.Pools()) {
    const auto Base = reinterpret_cast<uintptr_t>(Buffer);
    // Limited to SMRAM pool because CheckEndOfBoot exempts it from its leak report; other pool
    // left behind has already been reported there.
    if (!Block.ByImage || Block.ReleaseRefused || !smm_core_.IsSmramPool(Buffer) || Kept(Base, Base + Block.Size)) {
      continue;
    }
    violations_.Report("SMRAM pool at " + Hex(Base) + " left by the unloaded driver image");
  }

  auto CheckEntry = [&](const std::string& Name, uint64_t Value, bool WriteRefused) {
    // Freed memory comes first and is reported even when the write was refused. An address that
    // has since been allocated again no longer counts as freed and falls to the second test.
    if (memory_.FreedByImage(Value)) {
      violations_.Report(Name + " points into memory the unloaded driver image freed");
    } else if (auto Block = memory_.ImageBlockAt(Value);
               Block && !WriteRefused && !AnyIn(RestoredOnResume, Block->first, Block->second)) {
      violations_.Report(Name + " still points into memory of the unloaded driver image");
    }
  };
  for (const auto& [Key, Entry] : pcd_spaces_.All()) {
    if (Entry.Written) CheckEntry("PCD entry " + Hex(Key.second) + " of " + Key.first, Entry.Value, Entry.WriteRefused);
  }
  for (const uint64_t Token : pcd_written_) {
    CheckEntry("PCD token " + Hex(Token), PcdToken(Token), pcd_write_refused_.count(Token) != 0);
  }
}

Board Notebook::NextBoot() const {
  Board Next;
  WriteNextBoot(&Next);
  return Next;
}

// Starts from this boot's board, so whatever is not overwritten below, such as EC registers and
// PCD tokens, begins the next boot as it began this one.
void Notebook::WriteNextBoot(Board* Next) const {
  *Next = board_;
  const VariableStore::Variables& Stored = variables_.All();
  // Sized by the same NonVolatile test the loop below skips by, so Var meets exactly one slot per
  // variable kept; changing one test without the other would run past the end or leave stale
  // slots.
  Next->Variables.resize(
      std::count_if(Stored.begin(), Stored.end(), [](const auto& V) { return V.second.NonVolatile(); }));
  auto Var = Next->Variables.begin();
  for (const auto& [Key, V] : Stored) {
    if (!V.NonVolatile()) continue;
    Var->Name = Key.first;
    ParseGuid(Key.second, &Var->Guid);
    Var->Attributes = V.Attributes;
    Var->Data = V.Data;
    Var->WriteProtected = variables_.IsWriteProtected(Key);
    ++Var;
  }
  // A byte the board does not name reads 0: only those it names and those
  // the boot set are written.
  for (uint8_t Index = 0; Index < 128; ++Index) {
    const uint8_t Value = machine_.Cmos(Index);
    // The count test matters when the boot clears a byte: if the board names index 10h as 5Ah and
    // the driver writes 0, the 0 must replace the 5Ah copied from the board.
    if (Value != 0 || Next->Cmos.count(Index) != 0) Next->Cmos[Index] = Value;
  }
}

}  // namespace sim
