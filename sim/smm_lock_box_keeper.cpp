/*
 * Answers lock box messages in place: Handle checks the wire format, decodes the GUID and the
 * numeric fields, runs one of four operations on boxes_, and writes the status back into the same
 * buffer. Save creates a box, and the other operations look it up by GUID. Caller addresses are
 * checked against simulated memory or the thread's stack before bytes are copied, so a bad address
 * becomes a violation and a status. RestoreInPlaceOnResume works without a message, using the
 * address and attributes kept in each box.
 */
#include "sim/smm_lock_box_keeper.h"

#include <pthread.h>

#include <cstring>
#include <string>

#include "sim/uefi_text.h"

namespace sim {
namespace {

// The wire format, by byte offset from the start of the message.
constexpr uint64_t kMessageLengthAt = 16;
constexpr uint64_t kFunctionCodeAt = 24;
constexpr uint64_t kBodyLengthAt = 28;
constexpr uint64_t kStatusAt = 32;
constexpr uint64_t kGuidAt = 40;
constexpr uint64_t kFieldsAt = 56;
constexpr uint64_t kCommunicateHeaderSize = 24;
// A message must carry this value in its status field when sent, so a buffer still holding an
// earlier answer such as EFI_SUCCESS is rejected.
constexpr uint64_t kUnanswered = 0xFFFFFFFFFFFFFFFFull;

// MessageLength counts the bytes after the 24-byte communicate header, so a Save message of 48
// fills a buffer of 72.
struct Function {
  uint32_t Code;
  const char* Name;
  uint64_t MessageLength;
};
constexpr Function kFunctions[] = {
    {1, "Save", 48},
    {2, "Update", 56},
    {3, "Restore", 48},
    {4, "SetAttributes", 40},
};

// Assembles a little-endian value byte by byte, so At needs no alignment. Bytes may be at most 8;
// the bytes 30h 00h 00h 00h read as 48.
uint64_t Read(const uint8_t* Message, uint64_t At, unsigned Bytes) {
  uint64_t Value = 0;
  for (unsigned i = 0; i < Bytes; ++i) Value |= uint64_t(Message[At + i]) << (8 * i);
  return Value;
}

// Always writes eight bytes, so it fits only the UINT64 fields, such as the status and the length.
void Write(uint8_t* Message, uint64_t At, uint64_t Value) {
  for (unsigned i = 0; i < 8; ++i) Message[At + i] = (Value >> (8 * i)) & 0xFF;
}

EFI_GUID ReadGuid(const uint8_t* Message, uint64_t At) {
  EFI_GUID Guid;
  std::memcpy(&Guid, Message + At, sizeof(Guid));
  return Guid;
}

uint8_t* Pointer(uint64_t Address) { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(Address)); }

// The stack of the calling thread, which stays where it is for the thread's
// life: asked once, since the main thread's answer comes from reading
// /proc/self/maps.
struct ThreadStack {
  uint64_t Low = 0;
  uint64_t Size = 0;
};

const ThreadStack& CurrentThreadStack() {
  thread_local const ThreadStack Stack = [] {
    ThreadStack S;
    pthread_attr_t Attributes;
    // On failure Size stays 0, which CallerMemory takes as no known stack.
    if (pthread_getattr_np(pthread_self(), &Attributes) != 0) return S;
    void* StackLow = nullptr;
    size_t StackSize = 0;
    pthread_attr_getstack(&Attributes, &StackLow, &StackSize);
    pthread_attr_destroy(&Attributes);
    S.Low = reinterpret_cast<uintptr_t>(StackLow);
    S.Size = StackSize;
    return S;
  }();
  return Stack;
}

}  // namespace

const LockBox* LockBoxKeeper::Find(const EFI_GUID& Guid) const {
  for (const auto& Box : boxes_) {
    if (Box.Guid == Guid) return &Box;
  }
  return nullptr;
}

LockBox* LockBoxKeeper::FindBox(const EFI_GUID& Guid) { return const_cast<LockBox*>(Find(Guid)); }

// The sum is tested for wrap-around before it is used as an end address: FFFFFFFFFFFFFFF0h plus
// 20h gives 10h, which is below Address and refused. The stack test needs the whole range inside,
// though its end may equal the end of the stack.
bool LockBoxKeeper::CallerMemory(uint64_t Address, uint64_t Length) const {
  if (Address == 0 || Length > kMaxLockBoxSize || Address + Length < Address) return false;
  if (memory_.IsAllocated(Pointer(Address), Length)) return true;
  const ThreadStack& Stack = CurrentThreadStack();
  return Stack.Size != 0 && Address >= Stack.Low && Address + Length <= Stack.Low + Stack.Size;
}

void LockBoxKeeper::Handle(uint8_t* Message, uint64_t Size) {
  const uint64_t MessageLength = Read(Message, kMessageLengthAt, 8);
  const uint32_t Code = static_cast<uint32_t>(Read(Message, kFunctionCodeAt, 4));
  const Function* F = nullptr;
  for (const auto& Candidate : kFunctions) {
    if (Candidate.Code == Code) F = &Candidate;
  }
  std::string Fault;
  // The order matters: the later tests use F, which is null for an unknown code. The first fault
  // found is the one reported.
  if (F == nullptr) {
    Fault = "unknown function code " + Hex(Code);
  } else if (MessageLength != F->MessageLength || Size != kCommunicateHeaderSize + MessageLength) {
    Fault = std::string(F->Name) + " message of length " + Hex(MessageLength) + " in a buffer of " + Hex(Size);
  } else if (Read(Message, kBodyLengthAt, 4) != MessageLength) {
    Fault = "body length " + Hex(Read(Message, kBodyLengthAt, 4)) + " differs from the message length";
  } else if (Read(Message, kStatusAt, 8) != kUnanswered) {
    Fault = "status field not FFFFFFFFFFFFFFFFh when sent";
  }
  if (!Fault.empty()) {
    // A malformed message gets no trace entry and does not count as a call for fault injection;
    // only its status field is changed.
    violations_.Report("malformed lock box message: " + Fault);
    Write(Message, kStatusAt, EFI_INVALID_PARAMETER.Value);
    return;
  }

  // The function's UINT64 fields; the length checks above keep them inside the message.
  const EFI_GUID Guid = ReadGuid(Message, kGuidAt);
  uint64_t Fields[3] = {};
  // Subtracts the 32 bytes of body before the fields: Save and Restore have (48 - 32) / 8 = 2
  // fields, Update 3 and SetAttributes 1.
  const uint64_t FieldCount = (F->MessageLength - (kFieldsAt - kCommunicateHeaderSize)) / 8;
  for (uint64_t i = 0; i < FieldCount; ++i) Fields[i] = Read(Message, kFieldsAt + 8 * i, 8);
  const CallName Name("LockBoxKeeper.", F->Name);
  const size_t Entry = trace_.BeginWith([&] {
    std::string Args = GuidName(Guid);
    for (uint64_t i = 0; i < FieldCount; ++i) Args += ", " + Hex(Fields[i]);
    return std::string(std::string_view(Name)) + "(" + Args + ")";
  });

  EFI_STATUS Status;
  std::string Reported;
  if (auto Injected = faults_.Hit(Name)) {
    Status = EFI_STATUS{*Injected};
  } else if (Code == 1) {
    Status = Save(Guid, Fields[0], Fields[1]);
  } else if (Code == 2) {
    Status = Update(Guid, Fields[0], Fields[1], Fields[2]);
  } else if (Code == 3) {
    uint64_t Length = Fields[1];
    Status = Restore(Guid, Fields[0], &Length);
    // The override is used up by the first restore of this GUID that reaches the keeper, even one
    // that fails. An injected status leaves it pending.
    if (reported_length_ && reported_length_->Guid == Guid) {
      Length = reported_length_->Length;
      reported_length_.reset();
      Reported = ", reports length " + Hex(Length);
    }
    // The length goes back into the second field, at offset 64, whatever the status, so a caller
    // whose buffer was too small learns the size it needs.
    Write(Message, kFieldsAt + 8, Length);
  } else {
    Status = SetAttributes(Guid, Fields[0]);
  }
  Write(Message, kStatusAt, Status.Value);
  trace_.CompleteWith(Entry, [&] { return StatusName(Status) + Reported; });
}

// A GUID already in use is refused rather than overwritten. Empty boxes are refused as well, so
// Data always has at least one byte. Adding a box may move the others, so pointers from Find do
// not outlive a Save.
EFI_STATUS LockBoxKeeper::Save(const EFI_GUID& Guid, uint64_t Buffer, uint64_t Length) {
  if (Buffer == 0 || Length == 0) return EFI_INVALID_PARAMETER;
  if (Find(Guid) != nullptr) return EFI_ALREADY_STARTED;
  if (Length > kMaxLockBoxSize) return EFI_OUT_OF_RESOURCES;
  if (!CallerMemory(Buffer, Length)) {
    violations_.Report("lock box save reads " + Hex(Length) + " bytes at " + Hex(Buffer) + ", memory not allocated");
    return EFI_ACCESS_DENIED;
  }
  const uint8_t* From = Pointer(Buffer);
  boxes_.push_back({Guid, std::vector<uint8_t>(From, From + Length), 0, Buffer});
  return EFI_SUCCESS;
}

EFI_STATUS LockBoxKeeper::Update(const EFI_GUID& Guid, uint64_t Offset, uint64_t Buffer, uint64_t Length) {
  LockBox* Box = FindBox(Guid);
  if (Box == nullptr) return EFI_NOT_FOUND;
  if (Buffer == 0 || Length == 0) return EFI_INVALID_PARAMETER;
  // Subtracting from the size avoids overflow in Offset + Length. In a box of 100h bytes, offset
  // F0h leaves 10h, so a length of 20h is refused; a box never grows.
  if (Offset > Box->Data.size() || Length > Box->Data.size() - Offset) return EFI_BUFFER_TOO_SMALL;
  if (!CallerMemory(Buffer, Length)) {
    violations_.Report("lock box update reads " + Hex(Length) + " bytes at " + Hex(Buffer) + ", memory not allocated");
    return EFI_ACCESS_DENIED;
  }
  std::memcpy(Box->Data.data() + Offset, Pointer(Buffer), Length);
  return EFI_SUCCESS;
}

// A zero Buffer with a zero length restores to the address the box was saved from. Otherwise
// *Length is the caller's room on entry and becomes the box size: room 10h for a box of 40h
// returns EFI_BUFFER_TOO_SMALL with 40h and copies nothing.
EFI_STATUS LockBoxKeeper::Restore(const EFI_GUID& Guid, uint64_t Buffer, uint64_t* Length) {
  const LockBox* Box = Find(Guid);
  if (Box == nullptr) return EFI_NOT_FOUND;
  if (Buffer == 0 && *Length != 0) return EFI_INVALID_PARAMETER;
  const uint64_t Room = Buffer == 0 ? Box->Data.size() : *Length;
  const uint64_t To = Buffer == 0 ? Box->SavedFrom : Buffer;
  *Length = Box->Data.size();
  if (Room < Box->Data.size()) return EFI_BUFFER_TOO_SMALL;
  if (!CallerMemory(To, Box->Data.size())) {
    violations_.Report("lock box restore writes " + Hex(Box->Data.size()) + " bytes at " + Hex(To) +
                       ", memory not allocated");
    return EFI_ACCESS_DENIED;
  }
  std::memcpy(Pointer(To), Box->Data.data(), Box->Data.size());
  return EFI_SUCCESS;
}

EFI_STATUS LockBoxKeeper::SetAttributes(const EFI_GUID& Guid, uint64_t Attributes) {
  LockBox* Box = FindBox(Guid);
  if (Box == nullptr) return EFI_NOT_FOUND;
  // Bit 0, restore in place, is the only attribute this keeper knows.
  if ((Attributes & ~uint64_t{1}) != 0) return EFI_INVALID_PARAMETER;
  // Replaces the old attributes, so a value of 0 clears restore in place. A value with an unknown
  // bit, such as 3, is refused before this and changes nothing.
  Box->Attributes = Attributes;
  return EFI_SUCCESS;
}

void LockBoxKeeper::RestoreInPlaceOnResume() {
  trace_.Record("Platform.RestoreLockBoxesOnResume");
  for (const auto& Box : boxes_) {
    if ((Box.Attributes & 1) == 0) continue;
    // Only allocated memory is accepted here, without the stack test of CallerMemory. A box that
    // fails is reported and the remaining ones are still restored.
    if (!memory_.IsAllocated(Pointer(Box.SavedFrom), Box.Data.size())) {
      violations_.Report("lock box " + GuidName(Box.Guid) + " saved from memory that is no longer allocated");
      continue;
    }
    std::memcpy(Pointer(Box.SavedFrom), Box.Data.data(), Box.Data.size());
  }
}

}  // namespace sim
