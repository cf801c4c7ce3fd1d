/*
 * Answers SMM communication calls by passing lock-box messages to the keeper, which works directly
 * in the caller's buffer. Serve is the plain function entry and forwards to the current notebook's
 * object, where Communicate checks the header, consults fault injection and then the handler GUID.
 * While the trace records, each message with a valid header is also kept as it was before and
 * after handling.
 */
#include "sim/smm_communication.h"

#include <cstring>
#include <string>

#include "s3/lock_box_client.h"
#include "sim/notebook.h"
#include "sim/uefi_text.h"

namespace sim {

EFI_STATUS EFIAPI SmmCommunication::Serve(EFI_SMM_COMMUNICATION_PROTOCOL* This, VOID* Buffer, UINTN* Size) {
  return CurrentNotebook().GetSmmCommunication().Communicate(This, Buffer, Size);
}

EFI_STATUS SmmCommunication::Communicate(EFI_SMM_COMMUNICATION_PROTOCOL* This, void* Buffer, UINTN* Size) {
  Notebook& N = CurrentNotebook();
  auto* Bytes = static_cast<uint8_t*>(Buffer);
  // Nothing may read Bytes or *Size unless this holds.
  const bool HasHeader = Bytes != nullptr && Size != nullptr && *Size >= sizeof(EFI_SMM_COMMUNICATE_HEADER);
  const size_t Entry = N.GetTrace().BeginWith([&] {
    std::string Args = "NULL";
    if (HasHeader) {
      EFI_GUID HeaderGuid;
      std::memcpy(&HeaderGuid, Bytes, sizeof(HeaderGuid));
      Args = GuidName(HeaderGuid) + ", " + Hex(*Size);
    }
    return "SmmCommunication.Communicate(" + Args + ")";
  });
  EFI_STATUS Status = EFI_SUCCESS;
  if (This != &protocol_) N.GetViolations().Report("SmmCommunication.Communicate called with a wrong This pointer");
  if (!HasHeader) {
    N.GetViolations().Report("SmmCommunication.Communicate without a message header and its size");
    Status = EFI_INVALID_PARAMETER;
  } else {
    // Messages are kept as records of the calls are: while the trace records.
    const bool Keep = N.GetTrace().Recording();
    // At most kMaxRecordedSize bytes are copied; CommSize still holds the full size.
    const uint64_t Recorded = *Size < kMaxRecordedSize ? *Size : kMaxRecordedSize;
    SmmMessage M;
    if (Keep) M.Sent.assign(Bytes, Bytes + Recorded);
    M.CommSize = *Size;
    EFI_GUID HeaderGuid;
    std::memcpy(&HeaderGuid, Bytes, sizeof(HeaderGuid));
    // The injected status comes first, so it applies to any handler GUID and the keeper never sees
    // the message.
    if (auto Injected = N.GetFaults().Hit("SmmCommunication.Communicate")) {
      Status = EFI_STATUS{*Injected};
    } else if (HeaderGuid != kLockBoxHandlerGuid) {
      N.GetViolations().Report("SMM message for handler " + GuidName(HeaderGuid) + ", which this platform lacks");
      Status = EFI_NOT_FOUND;
    } else if (!keeper_present_) {
      Status = EFI_NOT_FOUND;  // no SMM handler registered under the GUID
    } else {
      keeper_.Handle(Bytes, *Size);
      M.Delivered = true;
    }
    if (Keep) {
      // The same buffer is copied again; for an undelivered message Answered equals Sent.
      M.Answered.assign(Bytes, Bytes + Recorded);
      messages_.push_back(std::move(M));
    }
  }
  N.GetTrace().CompleteWith(Entry, [&] { return StatusName(Status); });
  return Status;
}

}  // namespace sim
