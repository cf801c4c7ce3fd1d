#include "e2e/s3/acpi_sleep.h"

namespace {

// AML encodings met on the way to \_S3's first element.
constexpr UINT8 kAmlNameOp = 0x08;
constexpr UINT8 kAmlRootChar = 0x5C;  // '\'
constexpr UINT8 kAmlPackageOp = 0x12;
constexpr UINT8 kAmlZeroOp = 0x00;
constexpr UINT8 kAmlOneOp = 0x01;
constexpr UINT8 kAmlBytePrefix = 0x0A;
constexpr UINT8 kAmlWordPrefix = 0x0B;

bool SignatureIs(const char* Signature, const char (&Expected)[5]) {
  for (UINTN i = 0; i < 4; ++i) {
    if (Signature[i] != Expected[i]) return false;
  }
  return true;
}

const ACPI_TABLE_HEADER* TableAt(UINT64 Address) { return reinterpret_cast<const ACPI_TABLE_HEADER*>(Address); }

// The table with Signature among the XSDT's (or, before ACPI 2.0, the
// RSDT's) entries.
const ACPI_TABLE_HEADER* FindTable(const ACPI_RSDP* Rsdp, const char (&Signature)[5]) {
  const bool Extended = Rsdp->Revision >= 2 && Rsdp->XsdtAddress != 0;
  const ACPI_TABLE_HEADER* Root = TableAt(Extended ? Rsdp->XsdtAddress : Rsdp->RsdtAddress);
  if (Root == nullptr || Root->Length < sizeof(ACPI_TABLE_HEADER)) return nullptr;
  const UINTN EntrySize = Extended ? 8 : 4;
  const UINT8* Entries = reinterpret_cast<const UINT8*>(Root + 1);
  for (UINTN Offset = 0; Offset + EntrySize <= Root->Length - sizeof(ACPI_TABLE_HEADER); Offset += EntrySize) {
    UINT64 Address = 0;
    for (UINTN i = 0; i < EntrySize; ++i) Address |= static_cast<UINT64>(Entries[Offset + i]) << (8 * i);
    if (Address != 0 && SignatureIs(TableAt(Address)->Signature, Signature)) return TableAt(Address);
  }
  return nullptr;
}

// "Name (_S3, Package () { SLP_TYP a, SLP_TYP b, ... })": the first element.
bool ReadS3SleepType(const ACPI_TABLE_HEADER* Dsdt, UINT8* SleepType) {
  const UINT8* Aml = reinterpret_cast<const UINT8*>(Dsdt);
  const UINTN End = Dsdt->Length;
  for (UINTN At = sizeof(ACPI_TABLE_HEADER); At + 12 <= End; ++At) {
    if (Aml[At] != kAmlNameOp) continue;
    UINTN Name = At + 1;
    if (Aml[Name] == kAmlRootChar) ++Name;
    if (Aml[Name] != '_' || Aml[Name + 1] != 'S' || Aml[Name + 2] != '3' || Aml[Name + 3] != '_') continue;
    UINTN Next = Name + 4;
    if (Next + 4 > End || Aml[Next] != kAmlPackageOp) continue;
    // PkgLength: bits 7:6 of its lead byte count the bytes that follow it.
    Next += 2 + (Aml[Next + 1] >> 6);
    ++Next;  // NumElements
    if (Next + 3 > End) return false;
    switch (Aml[Next]) {
      case kAmlZeroOp:
        *SleepType = 0;
        return true;
      case kAmlOneOp:
        *SleepType = 1;
        return true;
      case kAmlBytePrefix:
      case kAmlWordPrefix:
        *SleepType = Aml[Next + 1];
        return true;
      default:
        return false;
    }
  }
  return false;
}

}  // namespace

EFI_STATUS FindAcpiSleepControls(const ACPI_RSDP* Rsdp, AcpiSleepControls* Controls, const char** Missing) {
  const auto* Fadt = reinterpret_cast<const ACPI_FADT*>(FindTable(Rsdp, "FACP"));
  if (Fadt == nullptr) {
    *Missing = "FADT";
    return EFI_NOT_FOUND;
  }
  const bool Extended = Fadt->Header.Length >= sizeof(ACPI_FADT);

  const UINT64 Facs = Extended && Fadt->XFirmwareCtrl != 0 ? Fadt->XFirmwareCtrl : Fadt->FirmwareCtrl;
  Controls->Facs = reinterpret_cast<ACPI_FACS*>(Facs);
  if (Facs == 0 || !SignatureIs(Controls->Facs->Signature, "FACS")) {
    *Missing = "FACS";
    return EFI_NOT_FOUND;
  }

  UINT64 Pm1aControl = Fadt->Pm1aCntBlk;
  if (Extended && Fadt->XPm1aCntBlk.Address != 0 && Fadt->XPm1aCntBlk.AddressSpaceId == kAcpiSystemIoSpace)
    Pm1aControl = Fadt->XPm1aCntBlk.Address;
  if (Pm1aControl == 0 || Pm1aControl > 0xFFFF) {
    *Missing = "PM1a-control";
    return EFI_NOT_FOUND;
  }
  Controls->Pm1aControlPort = static_cast<UINT16>(Pm1aControl);

  const UINT64 Dsdt = Extended && Fadt->XDsdt != 0 ? Fadt->XDsdt : Fadt->Dsdt;
  if (Dsdt == 0 || !SignatureIs(TableAt(Dsdt)->Signature, "DSDT") ||
      !ReadS3SleepType(TableAt(Dsdt), &Controls->S3SleepType)) {
    *Missing = "_S3";
    return EFI_NOT_FOUND;
  }
  return EFI_SUCCESS;
}
