// The S3 boot script table in reserved memory and the control block that
// describes it. Every module of the platform that carries this table code
// appends to the same table through the same control block, the resume code
// replays the table, and both are saved byte for byte in lock boxes, so all
// offsets are fixed.
#pragma once

#include <stddef.h>

#include "uefi/base.h"

// EFI_BOOT_SCRIPT_WIDTH: the low two bits give the element size.
using EFI_BOOT_SCRIPT_WIDTH = UINT32;
constexpr EFI_BOOT_SCRIPT_WIDTH EfiBootScriptWidthUint8 = 0;
constexpr EFI_BOOT_SCRIPT_WIDTH EfiBootScriptWidthUint16 = 1;
constexpr EFI_BOOT_SCRIPT_WIDTH EfiBootScriptWidthUint32 = 2;
constexpr EFI_BOOT_SCRIPT_WIDTH EfiBootScriptWidthUint64 = 3;

// Bytes of one element: the upper bits of a width (the FIFO and fill forms)
// do not change it.
constexpr UINT8 BootScriptElementSize(EFI_BOOT_SCRIPT_WIDTH Width) { return static_cast<UINT8>(1u << (Width & 3)); }

#pragma pack(push, 1)
struct BOOT_SCRIPT_CONTROL {
  UINT64 ScriptBase;       // physical address of the table; 0 until the first entry is reserved
  UINT32 ScriptLength;     // header and entries in use; the terminator is not counted
  UINT16 ScriptPages;      // 4096-byte pages allocated for the table
  UINT8 SmmCopy;           // 1 in the SMRAM copy of the control block
  UINT8 EndOfBootSaved;    // 1 once the end-of-boot save has run
  UINT32 EndOfBootLength;  // the end-of-boot script, terminator included
  UINT8 Locked;            // 1 once the table was closed at DXE SMM ready-to-lock
  UINT8 SavedCopyMarker;   // 1 only in the copy kept in the control lock box
  UINT8 Reserved[2];
};
#pragma pack(pop)
static_assert(offsetof(BOOT_SCRIPT_CONTROL, ScriptBase) == 0);
static_assert(offsetof(BOOT_SCRIPT_CONTROL, ScriptLength) == 8);
static_assert(offsetof(BOOT_SCRIPT_CONTROL, ScriptPages) == 12);
static_assert(offsetof(BOOT_SCRIPT_CONTROL, SmmCopy) == 14);
static_assert(offsetof(BOOT_SCRIPT_CONTROL, EndOfBootSaved) == 15);
static_assert(offsetof(BOOT_SCRIPT_CONTROL, EndOfBootLength) == 16);
static_assert(offsetof(BOOT_SCRIPT_CONTROL, Locked) == 20);
static_assert(offsetof(BOOT_SCRIPT_CONTROL, SavedCopyMarker) == 21);
static_assert(sizeof(BOOT_SCRIPT_CONTROL) == 24);

// The DXE control block's address: a 64-bit dynamic PCD entry that every
// module carrying the table code reads.
constexpr EFI_GUID kBootScriptPcdTokenSpaceGuid = {
    0xA1AFF049, 0xFDEB, 0x442A, {0xB3, 0x20, 0x13, 0xAB, 0x4C, 0xB7, 0x2B, 0xBC}};
constexpr UINTN kBootScriptControlPcdToken = 0x30000;

// The SMRAM copy's address: a 64-bit dynamic PCD entry, by local token
// number, that every module carrying the table code in SMRAM reads.
constexpr UINTN kSmmControlPcdToken = 63;

constexpr UINT16 kScriptHeaderOpCode = 0x00AA;
constexpr UINT16 EFI_BOOT_SCRIPT_MEM_WRITE_OPCODE = 0x0002;
constexpr UINT16 EFI_BOOT_SCRIPT_MEM_READ_WRITE_OPCODE = 0x0003;
constexpr UINT16 kScriptTerminatorOpCode = 0x00FF;

// Every entry opens with its opcode and its total length, so an entry has at
// most 255 bytes.
#pragma pack(push, 1)
struct BOOT_SCRIPT_TABLE_HEADER {
  UINT16 OpCode;
  UINT8 Length;
  UINT8 ResumeReaderBytes3[2];  // defined by the resume-time reader; never written here
  UINT32 TotalLength;           // header, entries and terminator; 0 until first closed
  UINT8 ResumeReaderBytes9[4];
};

// Followed by one element of the width.
struct BOOT_SCRIPT_MEM_WRITE {
  UINT16 OpCode;
  UINT8 Length;
  UINT32 Width;
  UINT32 Count;
  UINT64 Address;
};

// Followed by Data (OR-ed into the value read at resume) and DataMask
// (AND-ed with it first), one element of the width each.
struct BOOT_SCRIPT_MEM_READ_WRITE {
  UINT16 OpCode;
  UINT8 Length;
  UINT32 Width;
  UINT64 Address;
};

struct BOOT_SCRIPT_TERMINATOR {
  UINT16 OpCode;
  UINT8 Length;
};
#pragma pack(pop)
static_assert(offsetof(BOOT_SCRIPT_TABLE_HEADER, Length) == 2);
static_assert(offsetof(BOOT_SCRIPT_TABLE_HEADER, TotalLength) == 5);
static_assert(sizeof(BOOT_SCRIPT_TABLE_HEADER) == 13);
static_assert(offsetof(BOOT_SCRIPT_MEM_WRITE, Length) == 2);
static_assert(offsetof(BOOT_SCRIPT_MEM_WRITE, Width) == 3);
static_assert(offsetof(BOOT_SCRIPT_MEM_WRITE, Count) == 7);
static_assert(offsetof(BOOT_SCRIPT_MEM_WRITE, Address) == 11);
static_assert(sizeof(BOOT_SCRIPT_MEM_WRITE) == 19);
static_assert(offsetof(BOOT_SCRIPT_MEM_READ_WRITE, Width) == 3);
static_assert(offsetof(BOOT_SCRIPT_MEM_READ_WRITE, Address) == 7);
static_assert(sizeof(BOOT_SCRIPT_MEM_READ_WRITE) == 15);
static_assert(sizeof(BOOT_SCRIPT_TERMINATOR) == 3);

// The lock boxes that hold the table and its control block in SMRAM. Inline,
// so that the image holds one copy of each however many files name it.
inline constexpr EFI_GUID kScriptTableLockBoxGuid = {
    0xAEA6B965, 0xDCF5, 0x4311, {0xB4, 0xB8, 0x0F, 0x12, 0x46, 0x44, 0x94, 0xD2}};
inline constexpr EFI_GUID kScriptBaseLockBoxGuid = {
    0x1810AB4A, 0x2314, 0x4DF6, {0x81, 0xEB, 0x67, 0xC6, 0xEC, 0x05, 0x85, 0x91}};
inline constexpr EFI_GUID kEndOfBootScriptLockBoxGuid = {
    0xB5AF1D7A, 0xB8CF, 0x4EB3, {0x89, 0x25, 0xA8, 0x20, 0xE1, 0x6B, 0x68, 0x7D}};
inline constexpr EFI_GUID kControlLockBoxGuid = {
    0x627EE2DA, 0x3BF9, 0x439B, {0x92, 0x9F, 0x2E, 0x0E, 0x6E, 0x9D, 0xBA, 0x62}};
