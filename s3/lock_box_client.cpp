#include "s3/lock_box_client.h"

#include "core/debug_log.h"
#include "core/debug_text.h"
#include "core/locate_interface.h"
#include "s3/boot_script_format.h"

namespace {

// The functions of the lock-box keeper by their code, as the log names them.
constexpr const char* kFunctionNames[] = {"?", "save", "update", "restore", "set attributes"};

// What an S3 resume goes without when the keeper does not hold the lock box
// as asked.
// The lock boxes of the table differ in their first field already.
const char* LostOnResume(const EFI_GUID& Guid) {
  if (Guid.Data1 == kScriptTableLockBoxGuid.Data1) return "the S3 resume lacks the table";
  if (Guid.Data1 == kScriptBaseLockBoxGuid.Data1) return "the S3 resume cannot find the table";
  if (Guid.Data1 == kEndOfBootScriptLockBoxGuid.Data1) return "no end-of-boot script after a resume";
  if (Guid.Data1 == kControlLockBoxGuid.Data1) return "no end-of-boot control block after a resume";
  return "a lock box of another module";
}

// Looked up at every call: SMM communication may appear after this driver
// started, and nothing here keeps state between messages.
EFI_SMM_COMMUNICATION_PROTOCOL* LocateSmmCommunication() {
  return static_cast<EFI_SMM_COMMUNICATION_PROTOCOL*>(LocateInterface(EFI_SMM_COMMUNICATION_PROTOCOL::Guid));
}

// Completes Header, which opens a message of MessageSize bytes whose own
// fields the caller has set, and delivers the message. Whether Communicate
// succeeded does not matter: a message the keeper did not answer still
// holds the unanswered status, and that is returned.
EFI_STATUS DeliverMessage(LOCK_BOX_MESSAGE_HEADER& Header, UINTN MessageSize, UINT32 FunctionCode,
                          const EFI_GUID& Guid) {
  EFI_SMM_COMMUNICATION_PROTOCOL* Smm = LocateSmmCommunication();
  if (Smm == nullptr) {
    LogWarning("lockbox", "%s of %s not sent (no SMM communication): %s", kFunctionNames[FunctionCode],
               DebugGuid(Guid).Text, LostOnResume(Guid));
    return EFI_NOT_STARTED;
  }
  UINTN Size = MessageSize;
  const UINT32 BodyLength = static_cast<UINT32>(Size - sizeof(EFI_SMM_COMMUNICATE_HEADER));
  Header.Communicate.HeaderGuid = kLockBoxHandlerGuid;
  Header.Communicate.MessageLength = BodyLength;
  Header.FunctionCode = FunctionCode;
  Header.BodyLength = BodyLength;
  Header.Status = kLockBoxStatusUnanswered;
  Header.Guid = Guid;
  const EFI_STATUS Communicated = Smm->Communicate(Smm, &Header, &Size);
  const EFI_STATUS Answer = EFI_STATUS{Header.Status};
  if (Communicated.IsError()) {
    LogWarning("lockbox", "%s of %s not delivered: Communicate %s: %s", kFunctionNames[FunctionCode],
               DebugGuid(Guid).Text, DebugStatus(Communicated).Text, LostOnResume(Guid));
  } else if (Answer.IsError()) {
    LogWarning("lockbox", "%s of %s refused: keeper %s: %s", kFunctionNames[FunctionCode], DebugGuid(Guid).Text,
               DebugStatus(Answer).Text, LostOnResume(Guid));
  } else {
    LogInfo("lockbox", "%s of %s: keeper %s", kFunctionNames[FunctionCode], DebugGuid(Guid).Text,
            DebugStatus(Answer).Text);
  }
  return EFI_STATUS{Header.Status};
}

// The header opens the message (the static_asserts of the message types
// hold it at offset 0), so the message is handed over from it.
template <typename MESSAGE>
EFI_STATUS Deliver(MESSAGE& Message, const EFI_GUID& Guid) {
  return DeliverMessage(Message.Header, sizeof(MESSAGE), MESSAGE::kFunctionCode, Guid);
}

}  // namespace

EFI_STATUS LockBoxSave(const EFI_GUID* Guid, UINT64 Buffer, UINT64 Length) {
  if (Guid == nullptr || Buffer == 0 || Length == 0) {
    LogWarning("lockbox", "save of %s not sent: buffer %llXh, length %llXh: %s",
               Guid != nullptr ? DebugGuid(*Guid).Text : "no GUID", Buffer, Length,
               Guid != nullptr ? LostOnResume(*Guid) : "nothing saved");
    return EFI_INVALID_PARAMETER;
  }
  LOCK_BOX_SAVE_MESSAGE Message;
  Message.Buffer = Buffer;
  Message.Length = Length;
  return Deliver(Message, *Guid);
}

EFI_STATUS LockBoxSetAttributes(const EFI_GUID* Guid) {
  if (Guid == nullptr) {
    LogWarning("lockbox", "set attributes not sent: no GUID");
    return EFI_INVALID_PARAMETER;
  }
  LOCK_BOX_SET_ATTRIBUTES_MESSAGE Message;
  Message.Attributes = kLockBoxAttributeRestoreInPlace;
  return Deliver(Message, *Guid);
}

EFI_STATUS LockBoxUpdate(UINT64 Offset, UINT64 Buffer, UINT64 Length) {
  if (Buffer == 0 || Length == 0) {
    LogWarning("lockbox", "update of %s not sent: offset %llXh, buffer %llXh, length %llXh",
               DebugGuid(kScriptTableLockBoxGuid).Text, Offset, Buffer, Length);
    return EFI_INVALID_PARAMETER;
  }
  LOCK_BOX_UPDATE_MESSAGE Message;
  Message.Offset = Offset;
  Message.Buffer = Buffer;
  Message.Length = Length;
  return Deliver(Message, kScriptTableLockBoxGuid);
}

EFI_STATUS LockBoxRestore(const EFI_GUID* Guid, UINT64 Buffer, UINT64* Length) {
  if (Guid == nullptr || (Buffer == 0) != (Length == nullptr)) {
    LogWarning("lockbox", "restore of %s not sent: buffer %llXh, length %s",
               Guid != nullptr ? DebugGuid(*Guid).Text : "no GUID", Buffer, Length != nullptr ? "given" : "not given");
    return EFI_INVALID_PARAMETER;
  }
  LOCK_BOX_RESTORE_MESSAGE Message;
  Message.Buffer = Buffer;
  Message.Length = Length != nullptr ? *Length : 0;
  const EFI_STATUS Status = Deliver(Message, *Guid);
  // The keeper's Length, whatever Status says (unchanged when nothing was sent).
  if (Length != nullptr) *Length = Message.Length;
  return Status;
}
