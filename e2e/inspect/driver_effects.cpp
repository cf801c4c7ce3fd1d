// What the driver left behind, read back the way the operating system and
// the other firmware components would find it.
#include "core/driver_main.h"
#include "core/platform_components.h"
#include "core/setup_variables.h"
#include "core/startup_services.h"
#include "e2e/inspect/inspection.h"
#include "hw/cpu.h"
#include "uefi/guids.h"

namespace {

constexpr UINTN kBytesPerLine = 64;
constexpr UINTN kLargestVariable = 1024;

void PrintBytes(const char* Record, const UINT8* Bytes, UINTN Size) {
  for (UINTN Offset = 0; Offset < Size; Offset += kBytesPerLine) {
    const UINTN Count = Size - Offset < kBytesPerLine ? Size - Offset : kBytesPerLine;
    TextLine Line;
    WriteSerialLine(Line.Text(Record).Text(" ").HexDigits(Offset, 4).Text(" ").Bytes(Bytes + Offset, Count));
  }
}

}  // namespace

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
  hw::IoWrite8(kCmosIndexPort, kCmosBootStatusByte);
  TextLine Line;
  WriteSerialLine(Line.Text("cmos 72h ").Hex(hw::IoRead8(kCmosDataPort)));
}

void PrintVariable(const CHAR16* Name, const EFI_GUID& Guid) {
  static UINT8 Data[kLargestVariable];
  UINT32 Attributes = 0;
  UINTN Size = sizeof(Data);
  const EFI_STATUS Status = gInspection.RuntimeServices->GetVariable(Name, &Guid, &Attributes, &Size, Data);
  TextLine Line;
  Line.Text("variable ").Ucs2(Name).Text(" ").Status(Status);
  if (!Status.IsError()) Line.Text(" attributes ").Hex(Attributes).Text(" size ").Hex(Size);
  WriteSerialLine(Line);
  if (!Status.IsError()) {
    TextLine Record;
    Record.Text("variable-data ").Ucs2(Name);
    PrintBytes(Record.Data(), Data, Size);
  }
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
  PrintVariable(kSaSetupName, kSaSetupGuid);
  PrintVariable(kZorvikConfigName, kZorvikConfigGuid);
  PrintVariable(kZorvikScratchDataName, kZorvikScratchDataGuid);
  PrintVariable(kLbcName, kZorvikConfigGuid);
  PrintVariable(u"ConOut", EFI_GLOBAL_VARIABLE);
  PrintVariable(u"ConErr", EFI_GLOBAL_VARIABLE);
  PrintPcdTokens();
  PrintBytes("ec", gInspection.StandIn->EcRegisters, 256);
}
