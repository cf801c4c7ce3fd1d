// The sleep program: an application the startup script runs from the shell.
// It does what an operating system does before S3 and what the rig needs to
// see afterwards: records 0:2.0's command register and BAR0, leaves a marker
// in the GPU's memory behind BAR0 at the panel power control register's
// offset, puts the wake stub below 1 MiB and names it the FACS firmware
// waking vector, exits boot services and writes \_S3's SLP_TYP with SLP_EN
// into PM1a control. Each step prints one line before the machine sleeps;
// a step that fails prints "s3-failed <step> <status>" and the program
// returns, so the shell goes on to its next command.
//
// Where the stand-in platform is installed, it first prints the S3 boot
// script control block the stand-in's PCD entry 30000h names and the table
// it describes, terminator included: "s3-boot-script-control" and
// "s3-boot-script" byte lines, or "s3-boot-script absent".
//
// Started with the word "silent-stub" on its command line, it names a
// waking vector that halts at once and reports nothing: the rig's case of a
// machine that wakes into a stub gone wrong.
#include "core/memory.h"
#include "e2e/firmware/serial_lines.h"
#include "e2e/firmware/stand_in_protocol.h"
#include "e2e/s3/acpi_sleep.h"
#include "e2e/s3/wake_stub.h"
#include "hw/cpu.h"
#include "hw/pci_config.h"
#include "hw/pci_registers.h"
#include "s3/boot_script_format.h"
#include "uefi/loaded_image.h"
#include "uefi/system_table.h"

namespace {

using EFI_EXIT_BOOT_SERVICES = EFI_STATUS(EFIAPI*)(EFI_HANDLE ImageHandle, UINTN MapKey);

constexpr hw::PciConfigAddress kGpuVendorDevice = hw::PciAddress(0, 2, 0, hw::kPciVendorIdRegister);
constexpr hw::PciConfigAddress kGpuCommand = hw::PciAddress(0, 2, 0, hw::kPciCommandRegister);
constexpr hw::PciConfigAddress kGpuBar0 = hw::PciAddress(0, 2, 0, hw::kPciBar0Register);
// The GPU's panel power control register, whose bit 3 the resume sets.
constexpr UINT32 kPanelPowerControlOffset = 0xC7204u;
constexpr UINT32 kPanelPowerOnBit = 1u << 3;
// Any pattern with the panel power bit clear, so that its setting shows.
constexpr UINT32 kMarker = 0x5A3C96F1u;
static_assert((kMarker & kPanelPowerOnBit) == 0);
// Real mode reaches the first MiB only.
constexpr EFI_PHYSICAL_ADDRESS kBelow1MiB = 0xFFFFF;

EFI_STATUS StepFailed(const char* Step, EFI_STATUS Status) {
  TextLine Line;
  WriteSerialLine(Line.Text("s3-failed ").Text(Step).Text(" ").Status(Status));
  return Status;
}

// cli; hlt; and back to the hlt should anything wake it.
constexpr UINT8 kHaltingStub[] = {0xFA, 0xF4, 0xEB, 0xFD};
constexpr CHAR16 kSilentStubOption[] = u"silent-stub";

// Whether the shell's command line for this image holds Word.
bool CommandLineHas(EFI_HANDLE ImageHandle, EFI_BOOT_SERVICES* BootServices, const CHAR16* Word) {
  VOID* Interface = nullptr;
  if (BootServices->HandleProtocol(ImageHandle, &EFI_LOADED_IMAGE_PROTOCOL::Guid, &Interface).IsError()) return false;
  const auto* Image = static_cast<const EFI_LOADED_IMAGE_PROTOCOL*>(Interface);
  const auto* Options = static_cast<const CHAR16*>(Image->LoadOptions);
  const UINTN Length = Image->LoadOptionsSize / sizeof(CHAR16);
  for (UINTN Start = 0; Options != nullptr && Start < Length; ++Start) {
    UINTN Matched = 0;
    while (Word[Matched] != 0 && Start + Matched < Length && Options[Start + Matched] == Word[Matched]) ++Matched;
    if (Word[Matched] == 0) return true;
  }
  return false;
}

constexpr UINTN kTerminatorSize = 3;

const BOOT_SCRIPT_CONTROL* StandInBootScriptControl(EFI_BOOT_SERVICES* BootServices) {
  VOID* Interface = nullptr;
  if (BootServices->LocateProtocol(&RIG_STAND_IN_PROTOCOL::Guid, nullptr, &Interface).IsError()) return nullptr;
  const auto* StandIn = static_cast<const RIG_STAND_IN_PROTOCOL*>(Interface);
  for (UINTN Index = 0; Index < StandIn->PcdTokenCount; ++Index) {
    const RIG_PCD_TOKEN& Token = StandIn->PcdTokens[Index];
    // 0: the entry was never set, or left to the firmware's database.
    if (Token.TokenSpace == kBootScriptPcdTokenSpaceGuid && Token.TokenNumber == kBootScriptControlPcdToken)
      return Token.Value == 0 ? nullptr : reinterpret_cast<const BOOT_SCRIPT_CONTROL*>(static_cast<UINTN>(Token.Value));
  }
  return nullptr;
}

// The table as the resume path will replay it: closed at ready-to-lock, so
// its terminator stands at ScriptLength.
void PrintBootScriptTable(EFI_BOOT_SERVICES* BootServices) {
  const BOOT_SCRIPT_CONTROL* Control = StandInBootScriptControl(BootServices);
  if (Control == nullptr) {
    TextLine Line;
    WriteSerialLine(Line.Text("s3-boot-script absent"));
    return;
  }
  PrintBytes("s3-boot-script-control", reinterpret_cast<const UINT8*>(Control), sizeof(*Control));
  const UINTN Allocated = static_cast<UINTN>(Control->ScriptPages) * EFI_PAGE_SIZE;
  UINTN Size = Control->ScriptLength + kTerminatorSize;
  if (Control->ScriptBase == 0) return;
  if (Size > Allocated) Size = Allocated;
  PrintBytes("s3-boot-script", reinterpret_cast<const UINT8*>(static_cast<UINTN>(Control->ScriptBase)), Size);
}

const ACPI_RSDP* FindRsdp(const EFI_SYSTEM_TABLE* SystemTable) {
  for (UINTN Index = 0; Index < SystemTable->NumberOfTableEntries; ++Index) {
    if (SystemTable->ConfigurationTable[Index].VendorGuid == EFI_ACPI_20_TABLE_GUID)
      return static_cast<const ACPI_RSDP*>(SystemTable->ConfigurationTable[Index].VendorTable);
  }
  return nullptr;
}

// Copies the stub into a page of its own below 1 MiB, telling it where the
// marker lies.
EFI_STATUS PlaceWakeStub(EFI_BOOT_SERVICES* BootServices, UINT32 MarkerAddress, bool Silent,
                         EFI_PHYSICAL_ADDRESS* Page) {
  const UINTN Size = static_cast<UINTN>(RigWakeStubEnd - RigWakeStubStart);
  if (Size > kRigWakeStubPageSize) return EFI_BAD_BUFFER_SIZE;
  *Page = kBelow1MiB;
  // Reserved memory: nothing of the firmware takes it over while the machine sleeps and wakes.
  EFI_STATUS Status = BootServices->AllocatePages(AllocateMaxAddress, EfiReservedMemoryType, 1, Page);
  if (Status.IsError()) return Status;
  auto* Stub = reinterpret_cast<UINT8*>(*Page);
  CopyBytes(Stub, RigWakeStubStart, Size);
  RIG_WAKE_STUB_DATA Data = {MarkerAddress};
  CopyBytes(Stub + (RigWakeStubData - RigWakeStubStart), &Data, sizeof(Data));
  if (Silent) CopyBytes(Stub, kHaltingStub, sizeof(kHaltingStub));
  return EFI_SUCCESS;
}

// Exits boot services with the memory map's current key; once more with a
// fresh key when the map changed in between, as the standard allows.
EFI_STATUS ExitBootServices(EFI_HANDLE ImageHandle, EFI_BOOT_SERVICES* BootServices) {
  UINTN MapSize = 0, MapKey = 0, DescriptorSize = 0;
  UINT32 DescriptorVersion = 0;
  IgnoreStatus(BootServices->GetMemoryMap(&MapSize, nullptr, &MapKey, &DescriptorSize, &DescriptorVersion));
  // The pool allocation itself may add descriptors.
  MapSize += 8 * DescriptorSize;
  VOID* Map = nullptr;
  EFI_STATUS Status = BootServices->AllocatePool(EfiLoaderData, MapSize, &Map);
  if (Status.IsError()) return Status;
  const auto Exit = reinterpret_cast<EFI_EXIT_BOOT_SERVICES>(BootServices->ExitBootServices);
  for (int Attempt = 0; Attempt < 2; ++Attempt) {
    UINTN Size = MapSize;
    Status = BootServices->GetMemoryMap(&Size, static_cast<EFI_MEMORY_DESCRIPTOR*>(Map), &MapKey, &DescriptorSize,
                                        &DescriptorVersion);
    if (Status.IsError()) return Status;
    Status = Exit(ImageHandle, MapKey);
    if (!Status.IsError()) return Status;
  }
  return Status;
}

[[noreturn]] void EnterS3(const AcpiSleepControls& Controls) {
  const UINT16 Control = hw::IoRead16(Controls.Pm1aControlPort) & ~kPm1SleepTypeMask;
  const UINT16 SleepType = static_cast<UINT16>(Controls.S3SleepType << kPm1SleepTypeShift) & kPm1SleepTypeMask;
  asm volatile("wbinvd" : : : "memory");
  hw::IoWrite16(Controls.Pm1aControlPort, Control | SleepType | kPm1SleepEnable);
  // The chipset stops the processor; should it not, the rig's time bound ends the machine.
  for (;;) asm volatile("cli; hlt" : : : "memory");
}

}  // namespace

extern "C" EFI_STATUS EFIAPI S3SleepEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  EFI_BOOT_SERVICES* BootServices = SystemTable->BootServices;
  if (!OpenSerialLines(BootServices)) return EFI_NOT_FOUND;

  PrintBootScriptTable(BootServices);
  if (hw::PciConfigRead32(kGpuVendorDevice) == 0xFFFFFFFFu) return StepFailed("gpu", EFI_NOT_FOUND);
  const UINT16 Command = hw::PciConfigRead16(kGpuCommand);
  const UINT32 Bar0 = hw::PciConfigRead32(kGpuBar0);
  TextLine Gpu;
  WriteSerialLine(Gpu.Text("s3-gpu 0:2.0 command ").Hex(Command).Text(" bar0 ").Hex(Bar0));

  // QEMU's VGA keeps its video memory behind BAR0, so the marker holds
  // there until the resume path modifies it.
  const UINT32 MarkerAddress = (Bar0 & hw::kBarMemoryBaseMask) + kPanelPowerControlOffset;
  hw::MmioWrite32(MarkerAddress, kMarker);
  TextLine Marker;
  WriteSerialLine(Marker.Text("s3-marker address ")
                      .Hex(MarkerAddress)
                      .Text(" written ")
                      .Hex(kMarker)
                      .Text(" read ")
                      .Hex(hw::MmioRead32(MarkerAddress)));

  const ACPI_RSDP* Rsdp = FindRsdp(SystemTable);
  if (Rsdp == nullptr) return StepFailed("RSDP", EFI_NOT_FOUND);
  AcpiSleepControls Controls = {};
  const char* Missing = "";
  EFI_STATUS Status = FindAcpiSleepControls(Rsdp, &Controls, &Missing);
  if (Status.IsError()) return StepFailed(Missing, Status);

  EFI_PHYSICAL_ADDRESS Stub = 0;
  const bool Silent = CommandLineHas(ImageHandle, BootServices, kSilentStubOption);
  Status = PlaceWakeStub(BootServices, MarkerAddress, Silent, &Stub);
  if (Status.IsError()) return StepFailed("wake-stub", Status);
  Controls.Facs->FirmwareWakingVector = static_cast<UINT32>(Stub);
  Controls.Facs->XFirmwareWakingVector = 0;

  TextLine Sleep;
  WriteSerialLine(Sleep.Text("s3-sleep facs ")
                      .Hex(reinterpret_cast<UINT64>(Controls.Facs))
                      .Text(" waking-vector ")
                      .Hex(Controls.Facs->FirmwareWakingVector)
                      .Text(" pm1a-control ")
                      .Hex(Controls.Pm1aControlPort)
                      .Text(" slp-typ ")
                      .Decimal(Controls.S3SleepType)
                      .Text(Silent ? " stub silent" : " stub reporting"));
  Status = ExitBootServices(ImageHandle, BootServices);
  if (Status.IsError()) return StepFailed("ExitBootServices", Status);
  EnterS3(Controls);
}
