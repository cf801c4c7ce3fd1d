// EFI_SMM_SYSTEM_TABLE2 of the PI specification (SMST): the services of the
// SMM core to code that runs inside SMRAM. Only the members the driver
// calls are typed; the offsets of those are what the SMM core relies on.
#pragma once

#include <stddef.h>

#include "uefi/base.h"
#include "uefi/boot_services.h"
#include "uefi/status.h"

// Called by the SMM core when an interface of Protocol is installed in the
// SMM protocol database.
using EFI_SMM_NOTIFY_FN = EFI_STATUS(EFIAPI*)(const EFI_GUID* Protocol, VOID* Interface, EFI_HANDLE Handle);

struct EFI_SMM_SYSTEM_TABLE2 {
  static constexpr UINT64 kSignature = 0x54534D53;  // "SMST"

  EFI_TABLE_HEADER Hdr;
  CHAR16* SmmFirmwareVendor;
  UINT32 SmmFirmwareRevision;
  VOID* SmmInstallConfigurationTable;
  VOID* SmmIo[4];  // EFI_SMM_CPU_IO2_PROTOCOL: Mem.Read, Mem.Write, Io.Read, Io.Write
  EFI_STATUS(EFIAPI* SmmAllocatePool)(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID** Buffer);
  EFI_STATUS(EFIAPI* SmmFreePool)(VOID* Buffer);
  VOID* SmmAllocatePages;
  VOID* SmmFreePages;
  VOID* SmmStartupThisAp;
  UINTN CurrentlyExecutingCpu;
  UINTN NumberOfCpus;
  UINTN* CpuSaveStateSize;
  VOID** CpuSaveState;
  UINTN NumberOfTableEntries;
  VOID* SmmConfigurationTable;
  VOID* SmmInstallProtocolInterface;
  VOID* SmmUninstallProtocolInterface;
  VOID* SmmHandleProtocol;
  EFI_STATUS(EFIAPI* SmmRegisterProtocolNotify)(const EFI_GUID* Protocol, EFI_SMM_NOTIFY_FN Function,
                                                VOID** Registration);
  VOID* SmmLocateHandle;
  VOID* SmmLocateProtocol;
  VOID* SmiManage;
  VOID* SmiHandlerRegister;
  VOID* SmiHandlerUnRegister;
};
static_assert(offsetof(EFI_SMM_SYSTEM_TABLE2, SmmFirmwareVendor) == 24);
static_assert(offsetof(EFI_SMM_SYSTEM_TABLE2, SmmInstallConfigurationTable) == 40);
static_assert(offsetof(EFI_SMM_SYSTEM_TABLE2, SmmAllocatePool) == 80);
static_assert(offsetof(EFI_SMM_SYSTEM_TABLE2, SmmFreePool) == 88);
static_assert(offsetof(EFI_SMM_SYSTEM_TABLE2, CurrentlyExecutingCpu) == 120);
static_assert(offsetof(EFI_SMM_SYSTEM_TABLE2, SmmInstallProtocolInterface) == 168);
static_assert(offsetof(EFI_SMM_SYSTEM_TABLE2, SmmRegisterProtocolNotify) == 192);
static_assert(sizeof(EFI_SMM_SYSTEM_TABLE2) == 240);
