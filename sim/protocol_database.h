// The handle and protocol database of the simulated firmware, with protocol
// notifications as RegisterProtocolNotify and LocateHandle (ByRegisterNotify)
// define them.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <vector>

#include "sim/events.h"
#include "uefi/boot_services.h"

namespace sim {

// A handle is its address; what it carries is in the database. One whose
// last protocol is removed is freed: it is no handle from then on, and its
// address is never given to another.
struct alignas(8) Handle {
  uint32_t Number;  // in the order handles are made
  bool Live = true;
};

class ProtocolDatabase {
 public:
  // Room for the installations of a boot, so that they are not moved as
  // they come.
  explicit ProtocolDatabase(Events& Events) : events_(Events) {
    carried_.reserve(32);
    installs_.reserve(32);
  }

  // *Target null creates a handle. Signals the notifications of Protocol.
  EFI_STATUS Install(EFI_HANDLE* Target, const EFI_GUID& Protocol, void* Interface);
  // Replaces OldInterface by NewInterface (which may be the same) and signals
  // the notifications of Protocol, as an installation does.
  EFI_STATUS Reinstall(EFI_HANDLE Target, const EFI_GUID& Protocol, void* OldInterface, void* NewInterface);
  // Removes Interface; a handle left with no protocol is freed.
  EFI_STATUS Uninstall(EFI_HANDLE Target, const EFI_GUID& Protocol, void* Interface);
  EFI_STATUS HandleProtocol(EFI_HANDLE Target, const EFI_GUID& Protocol, void** Interface) const;
  // The first installed instance, or with a registration key the first
  // instance installed since the key's last use.
  EFI_STATUS LocateProtocol(const EFI_GUID& Protocol, void* Registration, void** Interface);
  EFI_STATUS RegisterNotify(const EFI_GUID& Protocol, EFI_EVENT Event, void** Registration);
  // The event is closed: its registrations end, and their keys find nothing
  // from now on.
  void CloseRegistrationsOf(EFI_EVENT Event);
  bool IsRegistration(const void* Key) const { return Holds(registrations_, Key); }
  bool IsClosedRegistration(const void* Key) const { return Holds(closed_registrations_, Key); }
  EFI_STATUS LocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID* Protocol, void* SearchKey,
                          uint64_t* BufferSize, EFI_HANDLE* Buffer);
  // The handles that carry Protocol, in installation order.
  std::vector<EFI_HANDLE> HandlesWith(const EFI_GUID& Protocol) const;

  bool IsHandle(EFI_HANDLE Target) const;

 private:
  struct Installation {
    Handle* Where;
    EFI_GUID Protocol;
    void* Interface;
    bool Current;  // neither uninstalled nor replaced since; Where is a live handle
  };
  struct Registration {
    EFI_GUID Protocol;
    EFI_EVENT Event;
    size_t Cursor;  // index into installs_ of the next one to report
  };

  Handle* Find(EFI_HANDLE Target) const;
  static bool Holds(const std::list<Registration>& Registrations, const void* Key);
  // The registration whose key Key is, while its event is open; else nullptr.
  Registration* LiveRegistration(const void* Key);
  static bool StillInstalled(const Installation& I) { return I.Current; }
  // Records an installation on H and signals the notifications of Protocol.
  void Announce(Handle* H, const EFI_GUID& Protocol, void* Interface);
  // Marks the installation of Protocol on H as gone.
  void Withdraw(Handle* H, const EFI_GUID& Protocol);

  // The protocol interfaces live handles carry, in the order installed.
  struct Carried {
    Handle* Where;
    EFI_GUID Protocol;
    void* Interface;
  };
  const Carried* FindCarried(const Handle* H, const EFI_GUID& Protocol) const;
  // The live handles, or with a Protocol those that carry it, in the order
  // they were made, into Out unless it is null; returns how many.
  size_t Search(const EFI_GUID* Protocol, EFI_HANDLE* Out) const;

  Events& events_;
  std::deque<Handle> handles_;  // a deque keeps every handle where it is
  std::vector<Carried> carried_;
  std::vector<Installation> installs_;
  std::list<Registration> registrations_;
  // Kept, so that no later registration can take a closed one's key.
  std::list<Registration> closed_registrations_;
};

}  // namespace sim
