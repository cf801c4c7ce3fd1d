#include "s3/lock_box_client.h"

#include "core/locate_interface.h"
#include "s3/boot_script_format.h"

namespace {

// Looked up at every call: SMM communication may appear after this driver
// started, and nothing here keeps state between messages.
EFI_SMM_COMMUNICATION_PROTOCOL* LocateSmmCommunication() {
  return static_cast<EFI_SMM_COMMUNICATION_PROTOCOL*>(LocateInterface(EFI_SMM_COMMUNICATION_PROTOCOL::Guid));
}

// Room for any of the four messages: the common header, then the function's
// own UINT64 fields at offset 56, as many as it has. Only the message's own
// size is handed over.
struct LOCK_BOX_MESSAGE {
  LOCK_BOX_MESSAGE_HEADER Header;
  UINT64 Fields[3];
};
static_assert(offsetof(LOCK_BOX_MESSAGE, Fields) == offsetof(LOCK_BOX_UPDATE_MESSAGE, Offset));
static_assert(sizeof(LOCK_BOX_MESSAGE) == sizeof(LOCK_BOX_UPDATE_MESSAGE));

// Completes the header of M, whose fields the caller has set, and delivers
// it. Whether Communicate succeeded does not matter: a message the keeper
// did not answer still holds the unanswered status, and that is returned.
EFI_STATUS Deliver(LOCK_BOX_MESSAGE& M, UINTN MessageSize, UINT32 FunctionCode, const EFI_GUID& Guid) {
  EFI_SMM_COMMUNICATION_PROTOCOL* Smm = LocateSmmCommunication();
  if (Smm == nullptr) return EFI_NOT_STARTED;
  UINTN Size = MessageSize;
  const UINT32 BodyLength = static_cast<UINT32>(Size - sizeof(EFI_SMM_COMMUNICATE_HEADER));
  M.Header.Communicate.HeaderGuid = kLockBoxHandlerGuid;
  M.Header.Communicate.MessageLength = BodyLength;
  M.Header.FunctionCode = FunctionCode;
  M.Header.BodyLength = BodyLength;
  M.Header.Status = kLockBoxStatusUnanswered;
  M.Header.Guid = Guid;
  IgnoreStatus(Smm->Communicate(Smm, &M, &Size));
  return EFI_STATUS{M.Header.Status};
}

}  // namespace

EFI_STATUS LockBoxSave(const EFI_GUID* Guid, UINT64 Buffer, UINT64 Length) {
  if (Guid == nullptr || Buffer == 0 || Length == 0) return EFI_INVALID_PARAMETER;
  LOCK_BOX_MESSAGE M;
  M.Fields[0] = Buffer;
  M.Fields[1] = Length;
  return Deliver(M, sizeof(LOCK_BOX_SAVE_MESSAGE), kLockBoxFunctionSave, *Guid);
}

EFI_STATUS LockBoxSetAttributes(const EFI_GUID* Guid) {
  if (Guid == nullptr) return EFI_INVALID_PARAMETER;
  LOCK_BOX_MESSAGE M;
  M.Fields[0] = kLockBoxAttributeRestoreInPlace;
  return Deliver(M, sizeof(LOCK_BOX_SET_ATTRIBUTES_MESSAGE), kLockBoxFunctionSetAttributes, *Guid);
}

EFI_STATUS LockBoxUpdate(UINT64 Offset, UINT64 Buffer, UINT64 Length) {
  if (Buffer == 0 || Length == 0) return EFI_INVALID_PARAMETER;
  LOCK_BOX_MESSAGE M;
  M.Fields[0] = Offset;
  M.Fields[1] = Buffer;
  M.Fields[2] = Length;
  return Deliver(M, sizeof(LOCK_BOX_UPDATE_MESSAGE), kLockBoxFunctionUpdate, kScriptTableLockBoxGuid);
}

EFI_STATUS LockBoxRestore(const EFI_GUID* Guid, UINT64 Buffer, UINT64* Length) {
  if (Guid == nullptr || (Buffer == 0) != (Length == nullptr)) return EFI_INVALID_PARAMETER;
  LOCK_BOX_MESSAGE M;
  M.Fields[0] = Buffer;
  M.Fields[1] = Length != nullptr ? *Length : 0;
  const EFI_STATUS Status = Deliver(M, sizeof(LOCK_BOX_RESTORE_MESSAGE), kLockBoxFunctionRestore, *Guid);
  // The keeper's Length, whatever Status says (unchanged when nothing was sent).
  if (Length != nullptr) *Length = M.Fields[1];
  return Status;
}
