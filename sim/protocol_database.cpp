#include "sim/protocol_database.h"

#include <algorithm>
#include <iterator>

namespace sim {

Handle* ProtocolDatabase::Find(EFI_HANDLE Target) const {
  for (const Handle& H : handles_) {
    if (&H == Target && H.Live) return const_cast<Handle*>(&H);
  }
  return nullptr;
}

const ProtocolDatabase::Carried* ProtocolDatabase::FindCarried(const Handle* H, const EFI_GUID& Protocol) const {
  for (const Carried& C : carried_) {
    if (C.Where == H && C.Protocol == Protocol) return &C;
  }
  return nullptr;
}

bool ProtocolDatabase::IsHandle(EFI_HANDLE Target) const { return Find(Target) != nullptr; }

void ProtocolDatabase::Announce(Handle* H, const EFI_GUID& Protocol, void* Interface) {
  installs_.push_back({H, Protocol, Interface, true});
  for (auto& R : registrations_) {
    if (R.Protocol == Protocol) IgnoreStatus(events_.Signal(R.Event));
  }
}

void ProtocolDatabase::Withdraw(Handle* H, const EFI_GUID& Protocol) {
  for (auto& I : installs_) {
    if (I.Where == H && I.Protocol == Protocol) I.Current = false;
  }
}

// InstallProtocolInterface: EFI_INVALID_PARAMETER when Handle is NULL, when
// *Handle is not a handle, or when Protocol is already installed on it.
EFI_STATUS ProtocolDatabase::Install(EFI_HANDLE* Target, const EFI_GUID& Protocol, void* Interface) {
  if (Target == nullptr) return EFI_INVALID_PARAMETER;
  Handle* H;
  if (*Target == nullptr) {
    H = &handles_.emplace_back(Handle{static_cast<uint32_t>(handles_.size())});
  } else {
    H = Find(*Target);
    if (H == nullptr || FindCarried(H, Protocol) != nullptr) return EFI_INVALID_PARAMETER;
  }
  carried_.push_back({H, Protocol, Interface});
  *Target = H;
  Announce(H, Protocol, Interface);
  return EFI_SUCCESS;
}

// ReinstallProtocolInterface: EFI_INVALID_PARAMETER for what is not a handle,
// EFI_NOT_FOUND when OldInterface is not installed on it as Protocol; the
// handle is then left as it was and nobody is notified.
EFI_STATUS ProtocolDatabase::Reinstall(EFI_HANDLE Target, const EFI_GUID& Protocol, void* OldInterface,
                                       void* NewInterface) {
  Handle* H = Find(Target);
  if (H == nullptr) return EFI_INVALID_PARAMETER;
  for (Carried& C : carried_) {
    if (C.Where == H && C.Protocol == Protocol && C.Interface == OldInterface) {
      C.Interface = NewInterface;
      Withdraw(H, Protocol);
      Announce(H, Protocol, NewInterface);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// UninstallProtocolInterface: EFI_INVALID_PARAMETER for what is not a handle,
// EFI_NOT_FOUND when Interface is not installed on it as Protocol. Removing
// the last protocol of a handle frees the handle: it is no longer valid.
EFI_STATUS ProtocolDatabase::Uninstall(EFI_HANDLE Target, const EFI_GUID& Protocol, void* Interface) {
  Handle* H = Find(Target);
  if (H == nullptr) return EFI_INVALID_PARAMETER;
  for (auto It = carried_.begin(); It != carried_.end(); ++It) {
    if (It->Where == H && It->Protocol == Protocol && It->Interface == Interface) {
      carried_.erase(It);
      Withdraw(H, Protocol);
      H->Live = std::any_of(carried_.begin(), carried_.end(), [H](const Carried& C) { return C.Where == H; });
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS ProtocolDatabase::HandleProtocol(EFI_HANDLE Target, const EFI_GUID& Protocol, void** Interface) const {
  if (Interface == nullptr) return EFI_INVALID_PARAMETER;
  *Interface = nullptr;
  Handle* H = Find(Target);
  if (H == nullptr) return EFI_INVALID_PARAMETER;
  const Carried* C = FindCarried(H, Protocol);
  if (C == nullptr) return EFI_UNSUPPORTED;
  *Interface = C->Interface;
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::LocateProtocol(const EFI_GUID& Protocol, void* Key, void** Interface) {
  if (Interface == nullptr) return EFI_INVALID_PARAMETER;
  *Interface = nullptr;
  if (Key != nullptr) {
    // LocateProtocol: a Registration that is no live key matches no instance.
    Registration* R = LiveRegistration(Key);
    if (R == nullptr) return EFI_NOT_FOUND;
    for (; R->Cursor < installs_.size(); ++R->Cursor) {
      const Installation& I = installs_[R->Cursor];
      if (I.Protocol == R->Protocol && StillInstalled(I)) {
        *Interface = I.Interface;
        ++R->Cursor;
        return EFI_SUCCESS;
      }
    }
    return EFI_NOT_FOUND;
  }
  for (const auto& I : installs_) {
    if (I.Protocol == Protocol && StillInstalled(I)) {
      *Interface = I.Interface;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS ProtocolDatabase::RegisterNotify(const EFI_GUID& Protocol, EFI_EVENT Event, void** Registration) {
  if (Registration == nullptr || !events_.IsOpen(Event)) return EFI_INVALID_PARAMETER;
  registrations_.push_back({Protocol, Event, installs_.size()});
  *Registration = &registrations_.back();
  return EFI_SUCCESS;
}

bool ProtocolDatabase::Holds(const std::list<Registration>& Registrations, const void* Key) {
  for (const auto& R : Registrations) {
    if (&R == Key) return true;
  }
  return false;
}

ProtocolDatabase::Registration* ProtocolDatabase::LiveRegistration(const void* Key) {
  for (auto& R : registrations_) {
    if (&R == Key) return &R;
  }
  return nullptr;
}

void ProtocolDatabase::CloseRegistrationsOf(EFI_EVENT Event) {
  for (auto It = registrations_.begin(); It != registrations_.end();) {
    const auto Next = std::next(It);
    if (It->Event == Event) closed_registrations_.splice(closed_registrations_.end(), registrations_, It);
    It = Next;
  }
}

size_t ProtocolDatabase::Search(const EFI_GUID* Protocol, EFI_HANDLE* Out) const {
  size_t Found = 0;
  if (Protocol == nullptr) {
    for (const Handle& H : handles_) {
      if (!H.Live) continue;
      if (Out != nullptr) Out[Found] = const_cast<Handle*>(&H);
      ++Found;
    }
    return Found;
  }
  // A handle carries a protocol once at most.
  for (const Carried& C : carried_) {
    if (!(C.Protocol == *Protocol)) continue;
    if (Out != nullptr) Out[Found] = C.Where;
    ++Found;
  }
  if (Out != nullptr) {
    std::sort(Out, Out + Found, [](EFI_HANDLE A, EFI_HANDLE B) {
      return static_cast<const Handle*>(A)->Number < static_cast<const Handle*>(B)->Number;
    });
  }
  return Found;
}

std::vector<EFI_HANDLE> ProtocolDatabase::HandlesWith(const EFI_GUID& Protocol) const {
  std::vector<EFI_HANDLE> Out(Search(&Protocol, nullptr));
  Search(&Protocol, Out.data());
  return Out;
}

EFI_STATUS ProtocolDatabase::LocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID* Protocol,
                                          void* SearchKey, uint64_t* BufferSize, EFI_HANDLE* Buffer) {
  if (BufferSize == nullptr) return EFI_INVALID_PARAMETER;
  // All live handles, or those that carry Protocol, in the order they were made.
  const EFI_GUID* Carrying = nullptr;
  switch (SearchType) {
    case AllHandles:
      break;
    case ByProtocol:
      if (Protocol == nullptr) return EFI_INVALID_PARAMETER;
      Carrying = Protocol;
      break;
    case ByRegisterNotify: {
      // LocateHandle: ByRegisterNotify without a SearchKey is an invalid parameter; a key that is not a live
      // registration matches no handle.
      if (SearchKey == nullptr) return EFI_INVALID_PARAMETER;
      Registration* R = LiveRegistration(SearchKey);
      if (R == nullptr) return EFI_NOT_FOUND;
      // One new handle per call; the cursor moves only when it is returned.
      size_t Cursor = R->Cursor;
      while (Cursor < installs_.size() &&
             !(installs_[Cursor].Protocol == R->Protocol && StillInstalled(installs_[Cursor]))) {
        ++Cursor;
      }
      if (Cursor == installs_.size()) {
        R->Cursor = Cursor;
        return EFI_NOT_FOUND;
      }
      if (*BufferSize < sizeof(EFI_HANDLE)) {
        *BufferSize = sizeof(EFI_HANDLE);
        return EFI_BUFFER_TOO_SMALL;
      }
      if (Buffer == nullptr) return EFI_INVALID_PARAMETER;
      Buffer[0] = installs_[Cursor].Where;
      *BufferSize = sizeof(EFI_HANDLE);
      R->Cursor = Cursor + 1;
      return EFI_SUCCESS;
    }
    default:
      return EFI_INVALID_PARAMETER;
  }
  const uint64_t Needed = Search(Carrying, nullptr) * sizeof(EFI_HANDLE);
  if (Needed == 0) return EFI_NOT_FOUND;
  if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == nullptr) return EFI_INVALID_PARAMETER;
  Search(Carrying, Buffer);
  *BufferSize = Needed;
  return EFI_SUCCESS;
}

}  // namespace sim
