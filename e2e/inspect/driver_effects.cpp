// What the driver left behind, read back the way the operating system and
// the other firmware components would find it.
#include "core/boot_status_byte.h"
#include "core/platform_components.h"
#include "core/setup_variables.h"
#include "driver/startup_services.h"
#include "e2e/inspect/inspection.h"
#include "hw/cpu.h"
#include "s3/boot_script_format.h"
#include "uefi/guids.h"

namespace {

// GetVariable reports EFI_BUFFER_TOO_SMALL for a variable longer than this, and then only its
// status line appears.
constexpr UINTN kLargestVariable = 1024;

}  // namespace

void PrintVariable(const char* Record, const CHAR16* Name, const EFI_GUID& Guid) {
  // Static keeps the 1 KiB off the stack. Each call overwrites the last one's bytes, so they must
  // be printed before returning.
  static UINT8 Data[kLargestVariable];
  UINT32 Attributes = 0;
  UINTN Size = sizeof(Data);
  const EFI_STATUS Status = gInspection.RuntimeServices->GetVariable(Name, &Guid, &Attributes, &Size, Data);
  TextLine Line;
  Line.Text(Record).Text(" ").Ucs2(Name).Text(" ").Status(Status);
  if (!Status.IsError()) Line.Text(" attributes ").Hex(Attributes).Text(" size ").Hex(Size);
  WriteSerialLine(Line);
  if (!Status.IsError()) {
    TextLine DataRecord;
    // Becomes the prefix of each data line, such as "variable-data ConOut", so it has to live
    // until PrintBytes returns.
    DataRecord.Text(Record).Text("-data ").Ucs2(Name);
    PrintBytes(DataRecord.Data(), Data, Size);
  }
}

void PrintTscFrequencyTable(const char* Record) {
  const auto* Table = static_cast<const UINT64*>(FindTable(kTscFrequencyGuid));
  TextLine Line;
  Line.Text(Record).Text(" ");
  if (Table == nullptr) {
    Line.Text("absent");
  } else {
    Line.Decimal(*Table);
  }
  WriteSerialLine(Line);
}

namespace {

void PrintNvsArea() {
  VOID* Interface = nullptr;
  if (gInspection.BootServices->LocateProtocol(&NVS_AREA_PROTOCOL::Guid, nullptr, &Interface).IsError()) return;
  const auto* Area = reinterpret_cast<const UINT8*>(static_cast<NVS_AREA_PROTOCOL*>(Interface)->Area);
  PrintBytes("nvs", Area, gInspection.StandIn->NvsAreaSize);
}

void PrintCmosBootStatusByte() {
  // The index port selects the CMOS byte that the data port then returns, so this write has to
  // precede the read.
  hw::IoWrite8(kCmosIndexPort, kCmosBootStatusByte);
  TextLine Line;
  WriteSerialLine(Line.Text("cmos 72h ").Hex(hw::IoRead8(kCmosDataPort)));
}

// The S3 boot script table's control block, wherever its PCD entry points,
// and the table it names: the entries in use, and the terminator once closed.
void PrintBootScriptControl() {
  const RIG_STAND_IN_PROTOCOL* StandIn = gInspection.StandIn;
  for (UINTN Index = 0; Index < StandIn->PcdTokenCount; ++Index) {
    const RIG_PCD_TOKEN& Token = StandIn->PcdTokens[Index];
    if (Token.TokenSpace != kBootScriptPcdTokenSpaceGuid || Token.TokenNumber != kBootScriptControlPcdToken) continue;
    if (Token.Value == 0) break;
    const auto* Control = reinterpret_cast<const BOOT_SCRIPT_CONTROL*>(static_cast<UINTN>(Token.Value));
    PrintBytes("boot-script-control", reinterpret_cast<const UINT8*>(Control), sizeof(*Control));
    const UINTN InUse = Control->ScriptLength + (Control->Locked != 0 ? sizeof(BOOT_SCRIPT_TERMINATOR) : 0);
    if (Control->ScriptBase != 0 && InUse <= static_cast<UINTN>(Control->ScriptPages) * EFI_PAGE_SIZE) {
      PrintBytes("boot-script-table", reinterpret_cast<const UINT8*>(static_cast<UINTN>(Control->ScriptBase)), InUse);
    }
    return;
  }
  TextLine Line;
  WriteSerialLine(Line.Text("boot-script-control absent"));
}

void PrintPcdTokens() {
  const RIG_STAND_IN_PROTOCOL* StandIn = gInspection.StandIn;
  for (UINTN Index = 0; Index < StandIn->PcdTokenCount; ++Index) {
    const RIG_PCD_TOKEN& Token = StandIn->PcdTokens[Index];
    TextLine Line;
    Line.Text("pcd ");
    if (Token.TokenSpace == kDefaultTokenSpace) {
      Line.Text("default");
    } else {
      Line.Guid(Token.TokenSpace);
    }
    WriteSerialLine(Line.Text(" ").Hex(Token.TokenNumber).Text(" ").Hex(Token.Value));
  }
}

}  // namespace

void PrintDriverEffects() {
  PrintTscFrequencyTable("tsc-table");
  PrintNvsArea();
  PrintCmosBootStatusByte();
  PrintVariable("variable", kSaSetupName, kSaSetupGuid);
  PrintVariable("variable", kZorvikConfigName, kZorvikConfigGuid);
  PrintVariable("variable", kZorvikScratchDataName, kZorvikScratchDataGuid);
  PrintVariable("variable", kLbcName, kZorvikConfigGuid);
  PrintVariable("variable", u"ConOut", EFI_GLOBAL_VARIABLE);
  PrintVariable("variable", u"ConErr", EFI_GLOBAL_VARIABLE);
  PrintPcdTokens();
  PrintBootScriptControl();
  PrintBytes("ec", gInspection.StandIn->EcRegisters, 256);
  if (gInspection.StandIn->OpRegion != nullptr) {
    PrintBytes("opregion", gInspection.StandIn->OpRegion, gInspection.StandIn->OpRegionSize);
  }
  if (gInspection.Scenario.SignalReadyToBoot != 0) {
    PrintPciFunctions(gInspection.BootServices, "pci-io");
    PrintDgpuSubsystemIds("dgpu-subsystem");
  }
}
