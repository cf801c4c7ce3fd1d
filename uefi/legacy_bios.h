// EFI_LEGACY_BIOS_PROTOCOL of the compatibility support module: calls into
// the legacy BIOS and option ROMs in real mode.
#pragma once

#include <stddef.h>

#include "uefi/base.h"

// The real-mode register image an Int86 call starts from and returns in.
#pragma pack(push, 1)
struct EFI_DWORD_REGS {
  UINT32 EAX, EBX, ECX, EDX, ESI, EDI;
  UINT32 EFlags;
  UINT16 ES, CS, SS, DS, FS, GS;
  UINT32 EBP, ESP;
};

// The same 48 bytes in 16-bit units: each Reserved field is the upper half of the 32-bit register
// before it. Segment registers are 16 bits wide in both views and so have none.
struct EFI_WORD_REGS {
  UINT16 AX, ReservedAX;
  UINT16 BX, ReservedBX;
  UINT16 CX, ReservedCX;
  UINT16 DX, ReservedDX;
  UINT16 SI, ReservedSI;
  UINT16 DI, ReservedDI;
  UINT16 Flags, ReservedFlags;
  UINT16 ES, CS, SS, DS, FS, GS;
  UINT16 BP, ReservedBP;
  UINT16 SP, ReservedSP;
};

// Covers only the first 16 bytes, EAX to EDX; the other registers have no byte view. With EBX =
// 1234h, BL reads 34h and BH reads 12h.
struct EFI_BYTE_REGS {
  UINT8 AL, AH;
  UINT16 ReservedAX;
  UINT8 BL, BH;
  UINT16 ReservedBX;
  UINT8 CL, CH;
  UINT16 ReservedCX;
  UINT8 DL, DH;
  UINT16 ReservedDX;
};

// The views share storage, so a write through one shows in the others. Setting X.AX leaves the
// upper half of EAX as it was.
union EFI_IA32_REGISTER_SET {
  EFI_DWORD_REGS E;
  EFI_WORD_REGS X;
  EFI_BYTE_REGS H;
};
#pragma pack(pop)

static_assert(sizeof(EFI_DWORD_REGS) == 48);
static_assert(sizeof(EFI_WORD_REGS) == 48);
static_assert(sizeof(EFI_IA32_REGISTER_SET) == 48);
static_assert(offsetof(EFI_DWORD_REGS, EFlags) == 24);
static_assert(offsetof(EFI_DWORD_REGS, ES) == 28);
static_assert(offsetof(EFI_DWORD_REGS, EBP) == 40);
static_assert(offsetof(EFI_WORD_REGS, DI) == 20);
static_assert(offsetof(EFI_WORD_REGS, ES) == 28);
static_assert(offsetof(EFI_BYTE_REGS, BL) == 4);
static_assert(offsetof(EFI_BYTE_REGS, DH) == 13);

struct EFI_LEGACY_BIOS_PROTOCOL {
  static constexpr EFI_GUID Guid = {0xDB9A1E3D, 0x45CB, 0x4ABB, {0x85, 0x3B, 0xE5, 0x38, 0x7F, 0xDB, 0x2E, 0x2D}};

  // Regs is both input and output, so reload it before repeating a call. The result is a BOOLEAN,
  // not an EFI_STATUS.
  BOOLEAN(EFIAPI* Int86)(EFI_LEGACY_BIOS_PROTOCOL* This, UINT8 BiosInt, EFI_IA32_REGISTER_SET* Regs);
  VOID* FarCall86;
  VOID* CheckPciRom;
  VOID* InstallPciRom;
  VOID* LegacyBoot;
  VOID* UpdateKeyboardLedStatus;
  VOID* GetBbsInfo;
  VOID* ShadowAllLegacyOproms;
  VOID* PrepareToBootEfi;
  VOID* GetLegacyRegion;
  VOID* CopyLegacyRegion;
  VOID* BootUnconventionalDevice;
};
static_assert(offsetof(EFI_LEGACY_BIOS_PROTOCOL, Int86) == 0);
static_assert(sizeof(EFI_LEGACY_BIOS_PROTOCOL) == 12 * 8);

constexpr UINT8 kVideoBiosInterrupt = 0x10;
