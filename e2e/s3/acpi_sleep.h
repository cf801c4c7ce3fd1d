// What an operating system reads from the firmware's ACPI tables to put the
// machine into S3: the FACS, whose firmware waking vector the resume path
// jumps to, the PM1a control port and the SLP_TYP value of the DSDT's \_S3.
#pragma once

#include <stddef.h>

#include "uefi/base.h"
#include "uefi/status.h"

// The configuration table entry of the ACPI 2.0 and later RSDP.
constexpr EFI_GUID EFI_ACPI_20_TABLE_GUID = {
    0x8868E871, 0xE4F1, 0x11D3, {0xBC, 0x22, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81}};

struct ACPI_RSDP {
  char Signature[8];  // "RSD PTR "
  UINT8 Checksum;
  char OemId[6];
  UINT8 Revision;  // 2 and up: the XSDT fields are there
  UINT32 RsdtAddress;
  UINT32 Length;
  UINT64 XsdtAddress;
  UINT8 ExtendedChecksum;
  UINT8 Reserved[3];
} __attribute__((packed));
static_assert(offsetof(ACPI_RSDP, Revision) == 15);
static_assert(offsetof(ACPI_RSDP, RsdtAddress) == 16);
static_assert(offsetof(ACPI_RSDP, XsdtAddress) == 24);
static_assert(sizeof(ACPI_RSDP) == 36);

struct ACPI_TABLE_HEADER {
  char Signature[4];
  UINT32 Length;
  UINT8 Revision;
  UINT8 Checksum;
  char OemId[6];
  char OemTableId[8];
  UINT32 OemRevision;
  UINT32 CreatorId;
  UINT32 CreatorRevision;
} __attribute__((packed));
static_assert(sizeof(ACPI_TABLE_HEADER) == 36);

struct ACPI_GENERIC_ADDRESS {
  UINT8 AddressSpaceId;  // 1: system I/O
  UINT8 RegisterBitWidth;
  UINT8 RegisterBitOffset;
  UINT8 AccessSize;
  UINT64 Address;
} __attribute__((packed));
static_assert(sizeof(ACPI_GENERIC_ADDRESS) == 12);

constexpr UINT8 kAcpiSystemIoSpace = 1;

// The FADT up to the last field read here.
struct ACPI_FADT {
  ACPI_TABLE_HEADER Header;  // "FACP"
  UINT32 FirmwareCtrl;
  UINT32 Dsdt;
  UINT8 Fields44To63[20];
  UINT32 Pm1aCntBlk;
  UINT8 Fields68To131[64];
  UINT64 XFirmwareCtrl;
  UINT64 XDsdt;
  UINT8 Fields148To171[24];
  ACPI_GENERIC_ADDRESS XPm1aCntBlk;
} __attribute__((packed));
static_assert(offsetof(ACPI_FADT, FirmwareCtrl) == 36);
static_assert(offsetof(ACPI_FADT, Dsdt) == 40);
static_assert(offsetof(ACPI_FADT, Pm1aCntBlk) == 64);
static_assert(offsetof(ACPI_FADT, XFirmwareCtrl) == 132);
static_assert(offsetof(ACPI_FADT, XDsdt) == 140);
static_assert(offsetof(ACPI_FADT, XPm1aCntBlk) == 172);
static_assert(sizeof(ACPI_FADT) == 184);

struct ACPI_FACS {
  char Signature[4];  // "FACS"
  UINT32 Length;
  UINT32 HardwareSignature;
  UINT32 FirmwareWakingVector;  // real mode: CS = vector >> 4, IP = vector & 0Fh
  UINT32 GlobalLock;
  UINT32 Flags;
  UINT64 XFirmwareWakingVector;  // used instead when not 0
  UINT8 Version;
  UINT8 Reserved[3];
  UINT32 OspmFlags;
  UINT8 Reserved2[24];
} __attribute__((packed));
static_assert(offsetof(ACPI_FACS, FirmwareWakingVector) == 12);
static_assert(offsetof(ACPI_FACS, XFirmwareWakingVector) == 24);
static_assert(sizeof(ACPI_FACS) == 64);

// PM1 control register: SLP_TYP in bits 12:10, SLP_EN bit 13.
constexpr UINT16 kPm1SleepTypeShift = 10;
constexpr UINT16 kPm1SleepTypeMask = 0x7u << kPm1SleepTypeShift;
constexpr UINT16 kPm1SleepEnable = 1u << 13;

struct AcpiSleepControls {
  ACPI_FACS* Facs;
  UINT16 Pm1aControlPort;
  UINT8 S3SleepType;  // the first element of \_S3: SLP_TYP for PM1a
};

// Finds them from the RSDP; on EFI_NOT_FOUND, Missing names what was not
// there (a table, the PM1a control port or a \_S3 package it can read).
EFI_STATUS FindAcpiSleepControls(const ACPI_RSDP* Rsdp, AcpiSleepControls* Controls, const char** Missing);
