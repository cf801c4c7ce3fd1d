// The driver's side of the SMM lock boxes: data areas that the platform's
// lock-box keeper holds in SMRAM under a GUID each. Every operation builds
// one message, hands it to SMM through EFI_SMM_COMMUNICATION_PROTOCOL and
// returns the status the keeper wrote into it.
#pragma once

#include <stddef.h>

#include "uefi/smm_communication.h"
#include "uefi/status.h"

// The keeper's SMM handler; every message is addressed to it.
constexpr EFI_GUID kLockBoxHandlerGuid = {0x2A3CFEBD, 0x27E8, 0x4D0A, {0x8B, 0x79, 0xD6, 0x88, 0xC2, 0xA3, 0xE1, 0xC0}};

// Bit 0: the firmware puts the data back where it was saved from when it
// restores lock boxes on S3 resume.
constexpr UINT64 kLockBoxAttributeRestoreInPlace = 1;

// What Status holds until the keeper answers: an error, so an unanswered
// message never reads as success.
constexpr UINT64 kLockBoxStatusUnanswered = 0xFFFFFFFFFFFFFFFFull;

#pragma pack(push, 1)
// The communicate header and the fields every lock-box message begins with.
struct LOCK_BOX_MESSAGE_HEADER {
  EFI_SMM_COMMUNICATE_HEADER Communicate;  // MessageLength: the bytes after it
  UINT32 FunctionCode;
  UINT32 BodyLength;  // equal to MessageLength
  UINT64 Status;
  EFI_GUID Guid;  // the lock box
};

// Each message is its header followed by the function's own fields; the
// function code that goes into the header belongs to the message type.
struct LOCK_BOX_SAVE_MESSAGE {
  static constexpr UINT32 kFunctionCode = 1;
  LOCK_BOX_MESSAGE_HEADER Header;
  UINT64 Buffer;
  UINT64 Length;
};

struct LOCK_BOX_UPDATE_MESSAGE {
  static constexpr UINT32 kFunctionCode = 2;
  LOCK_BOX_MESSAGE_HEADER Header;
  UINT64 Offset;
  UINT64 Buffer;
  UINT64 Length;
};

struct LOCK_BOX_RESTORE_MESSAGE {
  static constexpr UINT32 kFunctionCode = 3;
  LOCK_BOX_MESSAGE_HEADER Header;
  UINT64 Buffer;  // 0: back to where the data was saved from
  UINT64 Length;  // in: the caller's room or 0; out: the saved length
};

struct LOCK_BOX_SET_ATTRIBUTES_MESSAGE {
  static constexpr UINT32 kFunctionCode = 4;
  LOCK_BOX_MESSAGE_HEADER Header;
  UINT64 Attributes;
};
#pragma pack(pop)

static_assert(offsetof(LOCK_BOX_MESSAGE_HEADER, Communicate.HeaderGuid) == 0);
static_assert(offsetof(LOCK_BOX_MESSAGE_HEADER, Communicate.MessageLength) == 16);
static_assert(offsetof(LOCK_BOX_MESSAGE_HEADER, FunctionCode) == 24);
static_assert(offsetof(LOCK_BOX_MESSAGE_HEADER, BodyLength) == 28);
static_assert(offsetof(LOCK_BOX_MESSAGE_HEADER, Status) == 32);
static_assert(offsetof(LOCK_BOX_MESSAGE_HEADER, Guid) == 40);
static_assert(sizeof(LOCK_BOX_MESSAGE_HEADER) == 56);
static_assert(offsetof(LOCK_BOX_SAVE_MESSAGE, Header) == 0);
static_assert(offsetof(LOCK_BOX_SAVE_MESSAGE, Buffer) == 56);
static_assert(offsetof(LOCK_BOX_SAVE_MESSAGE, Length) == 64);
static_assert(sizeof(LOCK_BOX_SAVE_MESSAGE) == 72);
static_assert(offsetof(LOCK_BOX_UPDATE_MESSAGE, Header) == 0);
static_assert(offsetof(LOCK_BOX_UPDATE_MESSAGE, Offset) == 56);
static_assert(offsetof(LOCK_BOX_UPDATE_MESSAGE, Buffer) == 64);
static_assert(offsetof(LOCK_BOX_UPDATE_MESSAGE, Length) == 72);
static_assert(sizeof(LOCK_BOX_UPDATE_MESSAGE) == 80);
static_assert(offsetof(LOCK_BOX_RESTORE_MESSAGE, Header) == 0);
static_assert(offsetof(LOCK_BOX_RESTORE_MESSAGE, Buffer) == 56);
static_assert(offsetof(LOCK_BOX_RESTORE_MESSAGE, Length) == 64);
static_assert(sizeof(LOCK_BOX_RESTORE_MESSAGE) == 72);
static_assert(offsetof(LOCK_BOX_SET_ATTRIBUTES_MESSAGE, Header) == 0);
static_assert(offsetof(LOCK_BOX_SET_ATTRIBUTES_MESSAGE, Attributes) == 56);
static_assert(sizeof(LOCK_BOX_SET_ATTRIBUTES_MESSAGE) == 64);

// Each returns EFI_INVALID_PARAMETER for bad arguments and EFI_NOT_STARTED
// without SMM communication (nothing is sent then), otherwise the keeper's
// status.
EFI_STATUS LockBoxSave(const EFI_GUID* Guid, UINT64 Buffer, UINT64 Length);
// Always asks for restore in place.
EFI_STATUS LockBoxSetAttributes(const EFI_GUID* Guid);
// Overwrites Length bytes at Offset of the table lock box, the only one
// that is ever updated.
EFI_STATUS LockBoxUpdate(UINT64 Offset, UINT64 Buffer, UINT64 Length);
// With Buffer 0 and no Length, puts the data back where it was saved from.
// Otherwise *Length gives the room at Buffer and receives the length the
// keeper reports, whatever the status.
EFI_STATUS LockBoxRestore(const EFI_GUID* Guid, UINT64 Buffer, UINT64* Length);
