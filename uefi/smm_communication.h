// EFI_SMM_COMMUNICATION_PROTOCOL of the PI specification: hands a message to
// the SMM handler registered under the message's header GUID and returns
// once that handler has answered in the same buffer.
#pragma once

#include <stddef.h>

#include "uefi/base.h"
#include "uefi/status.h"

// The header in front of every message; MessageLength counts the bytes that
// follow it.
#pragma pack(push, 1)
struct EFI_SMM_COMMUNICATE_HEADER {
  EFI_GUID HeaderGuid;
  UINTN MessageLength;
};
#pragma pack(pop)
static_assert(offsetof(EFI_SMM_COMMUNICATE_HEADER, MessageLength) == 16);
static_assert(sizeof(EFI_SMM_COMMUNICATE_HEADER) == 24);

struct EFI_SMM_COMMUNICATION_PROTOCOL {
  static constexpr EFI_GUID Guid = {0xC68ED8E2, 0x9DC6, 0x4CBD, {0x9D, 0x94, 0xDB, 0x65, 0xAC, 0xC5, 0xC3, 0x32}};

  EFI_STATUS(EFIAPI* Communicate)(EFI_SMM_COMMUNICATION_PROTOCOL* This, VOID* CommBuffer, UINTN* CommSize);
};
static_assert(sizeof(EFI_SMM_COMMUNICATION_PROTOCOL) == 8);
