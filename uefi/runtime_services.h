// EFI_RUNTIME_SERVICES, laid out member by member as the firmware publishes it.
#pragma once

#include <stddef.h>

#include "uefi/base.h"
#include "uefi/status.h"

// Declares the runtime services table, of which the variable calls and ResetSystem are typed. The
// untyped slots keep those calls at the firmware's offsets: 24 header bytes and 14 slots of 8 make
// 136.
enum EFI_RESET_TYPE : UINT32 {
  EfiResetCold,
  EfiResetWarm,
  EfiResetShutdown,
  EfiResetPlatformSpecific,
};

// Flags to be combined: a variable that survives a reset and is visible only during boot has 1 | 2
// = 3.
constexpr UINT32 EFI_VARIABLE_NON_VOLATILE = 0x00000001u;
constexpr UINT32 EFI_VARIABLE_BOOTSERVICE_ACCESS = 0x00000002u;
constexpr UINT32 EFI_VARIABLE_RUNTIME_ACCESS = 0x00000004u;

struct EFI_RUNTIME_SERVICES {
  static constexpr UINT64 kSignature = 0x56524553544e5552ull;  // "RUNTSERV"

  EFI_TABLE_HEADER Hdr;

  // Time
  VOID* GetTime;
  VOID* SetTime;
  VOID* GetWakeupTime;
  VOID* SetWakeupTime;

  // Virtual memory
  VOID* SetVirtualAddressMap;
  VOID* ConvertPointer;

  // Variables
  EFI_STATUS(EFIAPI* GetVariable)(const CHAR16* VariableName, const EFI_GUID* VendorGuid, UINT32* Attributes,
                                  UINTN* DataSize, VOID* Data);
  // Walks the variables: each call takes the previous name and GUID and overwrites them with the
  // next, so keep both between calls.
  EFI_STATUS(EFIAPI* GetNextVariableName)(UINTN* VariableNameSize, CHAR16* VariableName, EFI_GUID* VendorGuid);
  // A DataSize of 0 deletes the variable unless a special write attribute is used.
  EFI_STATUS(EFIAPI* SetVariable)(const CHAR16* VariableName, const EFI_GUID* VendorGuid, UINT32 Attributes,
                                  UINTN DataSize, const VOID* Data);

  // Miscellaneous
  VOID* GetNextHighMonotonicCount;
  // Does not return, so finish any needed work first.
  VOID(EFIAPI* ResetSystem)(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, VOID* ResetData);

  // UEFI 2.0 capsules and variable information
  VOID* UpdateCapsule;
  VOID* QueryCapsuleCapabilities;
  VOID* QueryVariableInfo;
};

static_assert(offsetof(EFI_RUNTIME_SERVICES, GetTime) == 24);
static_assert(offsetof(EFI_RUNTIME_SERVICES, GetVariable) == 72);
static_assert(offsetof(EFI_RUNTIME_SERVICES, SetVariable) == 88);
static_assert(offsetof(EFI_RUNTIME_SERVICES, ResetSystem) == 104);
static_assert(sizeof(EFI_RUNTIME_SERVICES) == 136);
