#include "s3/lock_box_client.h"

#include "core/module_globals.h"
#include "s3/boot_script_format.h"

namespace {

// Looked up at every call: SMM communication may appear after this driver
// started, and nothing here keeps state between messages.
EFI_SMM_COMMUNICATION_PROTOCOL* LocateSmmCommunication() {
  VOID* Interface = nullptr;
  if (gModule.BootServices->LocateProtocol(&EFI_SMM_COMMUNICATION_PROTOCOL::Guid, nullptr, &Interface).IsError()) {
    return nullptr;
  }
  return static_cast<EFI_SMM_COMMUNICATION_PROTOCOL*>(Interface);
}

void FillHeader(LOCK_BOX_MESSAGE_HEADER& Header, UINTN MessageSize, UINT32 FunctionCode, const EFI_GUID& Guid) {
  const UINT32 BodyLength = static_cast<UINT32>(MessageSize - sizeof(EFI_SMM_COMMUNICATE_HEADER));
  Header.Communicate.HeaderGuid = kLockBoxHandlerGuid;
  Header.Communicate.MessageLength = BodyLength;
  Header.FunctionCode = FunctionCode;
  Header.BodyLength = BodyLength;
  Header.Status = kLockBoxStatusUnanswered;
  Header.Guid = Guid;
}

// Whether Communicate succeeded does not matter: a message the keeper did
// not answer still holds the unanswered status, and that is returned.
EFI_STATUS Deliver(EFI_SMM_COMMUNICATION_PROTOCOL* Smm, VOID* Message, UINTN MessageSize) {
  UINTN Size = MessageSize;
  IgnoreStatus(Smm->Communicate(Smm, Message, &Size));
  return EFI_STATUS{static_cast<const LOCK_BOX_MESSAGE_HEADER*>(Message)->Status};
}

}  // namespace

EFI_STATUS LockBoxSave(const EFI_GUID* Guid, UINT64 Buffer, UINT64 Length) {
  if (Guid == nullptr || Buffer == 0 || Length == 0) return EFI_INVALID_PARAMETER;
  EFI_SMM_COMMUNICATION_PROTOCOL* Smm = LocateSmmCommunication();
  if (Smm == nullptr) return EFI_NOT_STARTED;
  LOCK_BOX_SAVE_MESSAGE M;
  FillHeader(M.Header, sizeof(M), kLockBoxFunctionSave, *Guid);
  M.Buffer = Buffer;
  M.Length = Length;
  return Deliver(Smm, &M, sizeof(M));
}

EFI_STATUS LockBoxSetAttributes(const EFI_GUID* Guid) {
  if (Guid == nullptr) return EFI_INVALID_PARAMETER;
  EFI_SMM_COMMUNICATION_PROTOCOL* Smm = LocateSmmCommunication();
  if (Smm == nullptr) return EFI_NOT_STARTED;
  LOCK_BOX_SET_ATTRIBUTES_MESSAGE M;
  FillHeader(M.Header, sizeof(M), kLockBoxFunctionSetAttributes, *Guid);
  M.Attributes = kLockBoxAttributeRestoreInPlace;
  return Deliver(Smm, &M, sizeof(M));
}

EFI_STATUS LockBoxUpdate(UINT64 Offset, UINT64 Buffer, UINT64 Length) {
  if (Buffer == 0 || Length == 0) return EFI_INVALID_PARAMETER;
  EFI_SMM_COMMUNICATION_PROTOCOL* Smm = LocateSmmCommunication();
  if (Smm == nullptr) return EFI_NOT_STARTED;
  LOCK_BOX_UPDATE_MESSAGE M;
  FillHeader(M.Header, sizeof(M), kLockBoxFunctionUpdate, kScriptTableLockBoxGuid);
  M.Offset = Offset;
  M.Buffer = Buffer;
  M.Length = Length;
  return Deliver(Smm, &M, sizeof(M));
}

EFI_STATUS LockBoxRestore(const EFI_GUID* Guid, UINT64 Buffer, UINT64* Length) {
  if (Guid == nullptr || (Buffer == 0) != (Length == nullptr)) return EFI_INVALID_PARAMETER;
  EFI_SMM_COMMUNICATION_PROTOCOL* Smm = LocateSmmCommunication();
  if (Smm == nullptr) return EFI_NOT_STARTED;
  LOCK_BOX_RESTORE_MESSAGE M;
  FillHeader(M.Header, sizeof(M), kLockBoxFunctionRestore, *Guid);
  M.Buffer = Buffer;
  M.Length = Length != nullptr ? *Length : 0;
  const EFI_STATUS Status = Deliver(Smm, &M, sizeof(M));
  if (Length != nullptr) *Length = M.Length;
  return Status;
}
