// EFI_BOOT_SERVICES of the simulated firmware. Every member records itself in
// the trace, consults fault injection under its trace name ("BS.<Member>"),
// and then does the work.
#include <string>
#include <unordered_map>

#include "sim/notebook.h"
#include "sim/service_tables.h"
#include "sim/uefi_text.h"

namespace sim {
namespace {

const char* AllocateTypeName(EFI_ALLOCATE_TYPE Type) {
  static const char* const kNames[] = {"AllocateAnyPages", "AllocateMaxAddress", "AllocateAddress"};
  return Type < MaxAllocateType ? kNames[Type] : "InvalidAllocateType";
}

const char* SearchTypeName(EFI_LOCATE_SEARCH_TYPE Type) {
  static const char* const kNames[] = {"AllHandles", "ByRegisterNotify", "ByProtocol"};
  return Type <= ByProtocol ? kNames[Type] : "InvalidSearchType";
}

std::string GuidArg(const EFI_GUID* Guid) { return Guid == nullptr ? "NULL" : GuidName(*Guid); }
std::string NoArgs() { return std::string(); }

// The fault-injection key of "BS.<Member>", by the member's name, a string
// literal every caller below passes: looked up once per process, not at
// every call.
Faults::Key KeyOfMember(Notebook& N, const char* Member) {
  // Keyed by the literal's address, not its text; equal literals at two addresses would merely get
  // an entry each. The map outlives any one notebook, so a key obtained from one is used with the
  // later ones too.
  static std::unordered_map<const char*, Faults::Key> Keys;
  if (auto It = Keys.find(Member); It != Keys.end()) return It->second;
  return Keys.emplace(Member, N.GetFaults().KeyOf(CallName("BS.", Member))).first->second;
}

// Records the call with what Args() says about the inputs, applies an injected
// fault or runs Body, and completes the entry with the status and what Detail()
// says about the outputs. Args and Detail run only while the trace records.
template <typename ArgsFn, typename BodyFn, typename DetailFn>
EFI_STATUS Serve(const char* Member, ArgsFn Args, BodyFn Body, DetailFn Detail) {
  Notebook& N = CurrentNotebook();
  // The entry is opened before the body runs, so whatever the body itself records comes after it.
  // The index is kept to complete this entry later, when it may no longer be the newest.
  const size_t Entry = N.GetTrace().BeginCallWith(CallName("BS.", Member), Args);
  EFI_STATUS Status;
  // An injected status replaces the body altogether: nothing in the simulated firmware changes and
  // the caller's output parameters keep their old contents.
  if (auto Injected = N.GetFaults().Hit(KeyOfMember(N, Member))) {
    Status = EFI_STATUS{*Injected};
  } else {
    Status = Body(N);
  }
  // Success is passed along with Detail because the Detail functions dereference output pointers
  // such as *Memory, which hold a result only after a successful call.
  N.GetTrace().CompleteWith(Entry, [&] { return StatusWithDetail(Status, !Status.IsError(), Detail); });
  return Status;
}

template <typename ArgsFn, typename BodyFn>
EFI_STATUS Serve(const char* Member, ArgsFn Args, BodyFn Body) {
  return Serve(Member, Args, Body, NoArgs);
}

// RaiseTPL to TPL_HIGH_LEVEL disables the processor's interrupts, and
// RestoreTPL from there to a lower level enables them again, before the
// notify functions that became due run.
EFI_TPL EFIAPI RaiseTpl(EFI_TPL NewTpl) {
  // RaiseTPL and RestoreTPL return no status, so they bypass Serve: they are recorded in the
  // trace, but no fault can be injected into them.
  Notebook& N = CurrentNotebook();
  if (N.GetTrace().Recording()) N.GetTrace().Record("BS.RaiseTPL(" + Hex(NewTpl) + ")");
  const EFI_TPL Old = N.GetEvents().Raise(NewTpl);
  if (NewTpl >= TPL_HIGH_LEVEL) N.GetMachine().SetInterruptsEnabledDirect(false);
  return Old;
}

VOID EFIAPI RestoreTpl(EFI_TPL OldTpl) {
  Notebook& N = CurrentNotebook();
  if (N.GetTrace().Recording()) N.GetTrace().Record("BS.RestoreTPL(" + Hex(OldTpl) + ")");
  // The current TPL has to be read before Restore changes it. Going from 31 to 8 enables
  // interrupts; going from 16 to 4 leaves the processor's flag as it is.
  if (N.GetEvents().CurrentTpl() >= TPL_HIGH_LEVEL && OldTpl < TPL_HIGH_LEVEL) {
    N.GetMachine().SetInterruptsEnabledDirect(true);
  }
  N.GetEvents().Restore(OldTpl);
}

EFI_STATUS EFIAPI AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                EFI_PHYSICAL_ADDRESS* Memory) {
  auto Args = [&] {
    // *Memory is an input only for AllocateMaxAddress and AllocateAddress, so for AllocateAnyPages
    // its possibly uninitialised value is not read. The null test is needed here because Args runs
    // before the body has looked at the parameters.
    return std::string(AllocateTypeName(Type)) + ", " + MemoryTypeName(MemoryType) + ", " + Hex(Pages) +
           (Memory != nullptr && Type != AllocateAnyPages ? ", " + Hex(*Memory) : "");
  };
  return Serve(
      "AllocatePages", Args,
      [&](Notebook& N) {
        const EFI_STATUS Status = N.GetMemory().AllocatePages(Type, MemoryType, Pages, Memory);
        // Noted only on success, when *Memory holds the address of the new pages.
        if (!Status.IsError()) N.GetMemory().NoteAllocatedByImage(*Memory);
        return Status;
      },
      [&] { return Hex(*Memory); });
}

// Whether fault injection failed a call since Faults counted Before injections.
bool Refused(Notebook& N, unsigned Before) { return N.GetFaults().Injections() != Before; }

EFI_STATUS EFIAPI GetMemoryMap(UINTN* MemoryMapSize, EFI_MEMORY_DESCRIPTOR* MemoryMap, UINTN* MapKey,
                               UINTN* DescriptorSize, UINT32* DescriptorVersion) {
  const uint64_t Offered = MemoryMapSize != nullptr ? *MemoryMapSize : 0;
  return Serve(
      "GetMemoryMap", [&] { return Hex(Offered); },
      [&](Notebook& N) {
        return N.GetMemory().GetMemoryMap(MemoryMapSize, MemoryMap, MapKey, DescriptorSize, DescriptorVersion);
      },
      [&] { return Hex(*MemoryMapSize); });
}

EFI_STATUS EFIAPI FreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages) {
  Notebook& N = CurrentNotebook();
  // Serve returns just a status, which cannot tell an injected failure from one of the memory
  // model's own. Comparing the injection count before and after does: 2 before and 3 after means
  // this call was refused by injection.
  const unsigned Before = N.GetFaults().Injections();
  const EFI_STATUS Status = Serve("FreePages", [&] { return Hex(Memory) + ", " + Hex(Pages); },
                                  [&](Notebook& N) { return N.GetMemory().FreePages(Memory, Pages); });
  // On an injected failure the body never ran, so the pages are still allocated although the image
  // tried to give them back. The note lets the memory model tell this from pages that were never
  // released.
  if (Refused(N, Before)) N.GetMemory().NoteReleaseRefused(Memory);
  return Status;
}

EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID** Buffer) {
  auto Args = [&] { return std::string(MemoryTypeName(PoolType)) + ", " + Hex(Size); };
  return Serve("AllocatePool", Args, [&](Notebook& N) {
    const EFI_STATUS Status = N.GetMemory().AllocatePool(PoolType, Size, Buffer);
    // The pool buffer's address is noted as an integer, the same form in which AllocatePages notes
    // its pages.
    if (!Status.IsError()) N.GetMemory().NoteAllocatedByImage(reinterpret_cast<uintptr_t>(*Buffer));
    return Status;
  });
}

EFI_STATUS EFIAPI FreePool(VOID* Buffer) {
  Notebook& N = CurrentNotebook();
  const unsigned Before = N.GetFaults().Injections();
  const EFI_STATUS Status = Serve("FreePool", NoArgs, [&](Notebook& N) { return N.GetMemory().FreePool(Buffer); });
  // As in FreePages, but by pointer: the buffer is still allocated after an injected refusal, and
  // the attempt is noted.
  if (Refused(N, Before)) N.GetMemory().NoteReleaseRefused(Buffer);
  return Status;
}

EFI_STATUS EFIAPI CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, VOID* NotifyContext,
                              EFI_EVENT* Event) {
  return Serve("CreateEvent", [&] { return Hex(Type) + ", " + Hex(NotifyTpl); }, [&](Notebook& N) {
    // The same Create as in CreateEventEx, with nullptr for the event group.
    return N.GetEvents().Create(Type, NotifyTpl, NotifyFunction, NotifyContext, nullptr, true, Event);
  });
}

EFI_STATUS EFIAPI CreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                const VOID* NotifyContext, const EFI_GUID* EventGroup, EFI_EVENT* Event) {
  auto Args = [&] { return Hex(Type) + ", " + Hex(NotifyTpl) + ", " + GuidArg(EventGroup); };
  return Serve("CreateEventEx", Args, [&](Notebook& N) {
    // The cast only fits the const context of CreateEventEx to Create, which takes it without
    // const; the pointer is handed on unchanged.
    return N.GetEvents().Create(Type, NotifyTpl, NotifyFunction, const_cast<VOID*>(NotifyContext), EventGroup, true,
                                Event);
  });
}

EFI_STATUS EFIAPI SignalEvent(EFI_EVENT Event) {
  return Serve("SignalEvent", NoArgs, [&](Notebook& N) { return N.GetEvents().Signal(Event); });
}

EFI_STATUS EFIAPI CloseEvent(EFI_EVENT Event) {
  Notebook& N = CurrentNotebook();
  const unsigned Before = N.GetFaults().Injections();
  const EFI_STATUS Status = Serve("CloseEvent", NoArgs, [&](Notebook& N) {
    const EFI_STATUS Status = N.GetEvents().Close(Event);
    // CloseEvent: the event is removed from any protocol notification it was registered for.
    if (!Status.IsError()) N.GetProtocols().CloseRegistrationsOf(Event);
    return Status;
  });
  // After an injected refusal the event is still open and its protocol registrations still stand,
  // since both are undone only in the body.
  if (Refused(N, Before)) N.GetEvents().NoteCloseRefused(Event);
  return Status;
}

// Names an event for the trace by its serial number rather than its pointer. The console's key
// event is tested first and has a fixed name; a handle that Events does not find becomes "not an
// event" instead of being dereferenced.
std::string EventName(Notebook& N, EFI_EVENT Event) {
  if (Event != nullptr && Event == N.GetConsole().WaitForKey()) return "ConIn.WaitForKey";
  const sim::Event* E = N.GetEvents().Find(Event);
  return E != nullptr ? "event " + Hex(E->Serial) : "not an event";
}

// Blocking is allowed only at TPL_APPLICATION. While nothing is signalled
// time passes, and the one thing that can then happen on the notebook is a
// key typed; with no key left the wait would never end.
EFI_STATUS EFIAPI WaitForEvent(UINTN NumberOfEvents, EFI_EVENT* Event, UINTN* Index) {
  Notebook& N = CurrentNotebook();
  auto Args = [&] {
    std::string Text = Hex(NumberOfEvents);
    // Event may be null here, because the trace text is made before the body rejects a null array.
    for (UINTN i = 0; Event != nullptr && i < NumberOfEvents; ++i) Text += ", " + EventName(N, Event[i]);
    return Text;
  };
  return Serve(
      "WaitForEvent", Args,
      [&](Notebook& N) {
        // The TPL is checked ahead of the parameters, so a call above TPL_APPLICATION gets
        // EFI_UNSUPPORTED even when its arguments are wrong too.
        if (N.GetEvents().CurrentTpl() != TPL_APPLICATION) return EFI_UNSUPPORTED;
        if (NumberOfEvents == 0 || Event == nullptr || Index == nullptr) return EFI_INVALID_PARAMETER;
        for (;;) {
          // Each pass starts again at index 0, so when several events are signalled the lowest
          // index wins.
          for (UINTN i = 0; i < NumberOfEvents; ++i) {
            const EFI_STATUS Status = N.GetEvents().Check(Event[i]);
            // Anything but EFI_NOT_READY ends the wait, errors included. If event 0 is not ready
            // and Check rejects event 1, the caller gets that error with *Index = 1.
            if (Status != EFI_NOT_READY) {
              *Index = i;
              return Status;
            }
          }
          // A typed key leads to another pass over the events. Without one, HoldBoot has to leave
          // this loop itself: if it returned, the same scan would repeat for ever.
          if (!N.GetConsole().TypeNextKey()) N.GetConsole().HoldBoot();
        }
      },
      [&] { return "index " + Hex(*Index); });
}

EFI_STATUS EFIAPI CheckEvent(EFI_EVENT Event) {
  Notebook& N = CurrentNotebook();
  // Uses the same Check as WaitForEvent, but asks once, types no key and has no TPL condition of
  // its own.
  return Serve(
      "CheckEvent", [&] { return EventName(N, Event); }, [&](Notebook& N) { return N.GetEvents().Check(Event); });
}

EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE Handle, const EFI_GUID* Protocol, VOID** Interface) {
  return Serve("HandleProtocol", [&] { return GuidArg(Protocol); }, [&](Notebook& N) {
    // The protocol database takes the GUID by reference, so a null pointer has to be turned away
    // before it is dereferenced.
    if (Protocol == nullptr) return EFI_INVALID_PARAMETER;
    const EFI_STATUS Status = N.GetProtocols().HandleProtocol(Handle, *Protocol, Interface);
    // The display model learns of an interface only once the lookup has succeeded and *Interface
    // is filled in.
    if (!Status.IsError()) N.Display().NoteInterfaceHandedOut(*Protocol, *Interface);
    return Status;
  });
}

EFI_STATUS EFIAPI RegisterProtocolNotify(const EFI_GUID* Protocol, EFI_EVENT Event, VOID** Registration) {
  return Serve("RegisterProtocolNotify", [&] { return GuidArg(Protocol); }, [&](Notebook& N) {
    if (Protocol == nullptr) return EFI_INVALID_PARAMETER;
    // The key stored in *Registration is what the Locate functions later hand to
    // CheckRegistrationKey. Closing Event through CloseEvent also closes the registration behind
    // that key.
    return N.GetProtocols().RegisterNotify(*Protocol, Event, Registration);
  });
}

// A search by a registration key that RegisterProtocolNotify did not give, or
// whose event is closed, finds nothing; no correct caller makes one.
void CheckRegistrationKey(Notebook& N, const char* Member, const void* Key) {
  // This only reports: the caller goes on with its search and returns whatever status the search
  // gives.
  if (N.GetProtocols().IsRegistration(Key)) return;
  N.GetViolations().Report(std::string("BS.") + Member + " with " +
                           (N.GetProtocols().IsClosedRegistration(Key) ? "the registration key of a closed event"
                                                                       : "a registration key never given"));
}

EFI_STATUS EFIAPI LocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID* Protocol, VOID* SearchKey,
                               UINTN* BufferSize, EFI_HANDLE* Buffer) {
  auto Args = [&] {
    // Here *BufferSize is the size the caller offers; the detail after the call shows the size on
    // return. The pointer may still be null at this point, but not after a success.
    return std::string(SearchTypeName(SearchType)) + ", " + GuidArg(Protocol) + ", " +
           (BufferSize != nullptr ? Hex(*BufferSize) : std::string("NULL"));
  };
  return Serve(
      "LocateHandle", Args,
      [&](Notebook& N) {
        // SearchKey is examined only for ByRegisterNotify, the one search type that uses it.
        if (SearchType == ByRegisterNotify) CheckRegistrationKey(N, "LocateHandle", SearchKey);
        return N.GetProtocols().LocateHandle(SearchType, Protocol, SearchKey, BufferSize, Buffer);
      },
      [&] { return Hex(*BufferSize); });
}

EFI_STATUS EFIAPI LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID* Protocol, VOID* SearchKey,
                                     UINTN* NoHandles, EFI_HANDLE** Buffer) {
  return Serve(
      "LocateHandleBuffer", [&] { return std::string(SearchTypeName(SearchType)) + ", " + GuidArg(Protocol); },
      [&](Notebook& N) {
        if (NoHandles == nullptr || Buffer == nullptr) return EFI_INVALID_PARAMETER;
        if (SearchType == ByRegisterNotify) CheckRegistrationKey(N, "LocateHandleBuffer", SearchKey);
        // The first search, with no buffer and size 0, only learns the size needed.
        // EFI_BUFFER_TOO_SMALL is the expected answer; any other status, such as EFI_NOT_FOUND,
        // goes back with *Buffer and *NoHandles untouched.
        UINTN Size = 0;
        EFI_STATUS Status = N.GetProtocols().LocateHandle(SearchType, Protocol, SearchKey, &Size, nullptr);
        if (Status != EFI_BUFFER_TOO_SMALL) return Status;
        VOID* Array = nullptr;
        // The array comes from pool, so the caller releases it with FreePool. Asking the memory
        // model directly means no AllocatePool entry in the trace and no fault injected under that
        // name; faults for this call go by LocateHandleBuffer.
        Status = N.GetMemory().AllocatePool(EfiBootServicesData, Size, &Array);
        if (Status.IsError()) return Status;
        // Nothing between the two searches changes the protocol database, so the size from the
        // first still fits. With 8-byte handles, 24 bytes come back as 3 handles.
        Status = N.GetProtocols().LocateHandle(SearchType, Protocol, SearchKey, &Size,
                                               static_cast<EFI_HANDLE*>(Array));
        *Buffer = static_cast<EFI_HANDLE*>(Array);
        *NoHandles = Size / sizeof(EFI_HANDLE);
        return Status;
      },
      [&] { return Hex(*NoHandles) + " handles"; });
}

EFI_STATUS EFIAPI LocateProtocol(const EFI_GUID* Protocol, VOID* Registration, VOID** Interface) {
  return Serve("LocateProtocol", [&] { return GuidArg(Protocol); }, [&](Notebook& N) {
    if (Protocol == nullptr) return EFI_INVALID_PARAMETER;
    // A null Registration asks for a plain search by protocol, so there is no key to check.
    if (Registration != nullptr) CheckRegistrationKey(N, "LocateProtocol", Registration);
    return N.GetProtocols().LocateProtocol(*Protocol, Registration, Interface);
  });
}

EFI_STATUS EFIAPI InstallProtocolInterface(EFI_HANDLE* Handle, const EFI_GUID* Protocol,
                                           EFI_INTERFACE_TYPE InterfaceType, VOID* Interface) {
  return Serve("InstallProtocolInterface", [&] { return GuidArg(Protocol); }, [&](Notebook& N) {
    // EFI_NATIVE_INTERFACE is the only interface type UEFI defines, so any other value is a bad
    // parameter.
    if (Protocol == nullptr || InterfaceType != EFI_NATIVE_INTERFACE) return EFI_INVALID_PARAMETER;
    return N.GetProtocols().Install(Handle, *Protocol, Interface);
  });
}

// ReinstallProtocolInterface and UninstallProtocolInterface: EFI_INVALID_PARAMETER
// for a NULL Protocol or what is not a handle, EFI_NOT_FOUND for an interface
// that is not installed there. Only a wrong caller names an interface it did
// not install, so a refusal is also a violation.
EFI_STATUS ReportRefusal(Notebook& N, const char* Member, const EFI_GUID* Protocol, EFI_STATUS Status) {
  // This runs inside the body, so a failure put in by fault injection never gets here and is not
  // counted as a violation. The status passes through unchanged, and a null Protocol is printed as
  // "NULL".
  if (Status.IsError()) {
    N.GetViolations().Report(std::string(Member) + " of " + GuidArg(Protocol) + ": " + StatusName(Status));
  }
  return Status;
}

EFI_STATUS EFIAPI ReinstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID* Protocol, VOID* OldInterface,
                                             VOID* NewInterface) {
  return Serve("ReinstallProtocolInterface", [&] { return GuidArg(Protocol); }, [&](Notebook& N) {
    const EFI_STATUS Status = Protocol == nullptr
                                  ? EFI_INVALID_PARAMETER
                                  : N.GetProtocols().Reinstall(Handle, *Protocol, OldInterface, NewInterface);
    return ReportRefusal(N, "ReinstallProtocolInterface", Protocol, Status);
  });
}

EFI_STATUS EFIAPI UninstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID* Protocol, VOID* Interface) {
  return Serve("UninstallProtocolInterface", [&] { return GuidArg(Protocol); }, [&](Notebook& N) {
    const EFI_STATUS Status =
        Protocol == nullptr ? EFI_INVALID_PARAMETER : N.GetProtocols().Uninstall(Handle, *Protocol, Interface);
    return ReportRefusal(N, "UninstallProtocolInterface", Protocol, Status);
  });
}

EFI_STATUS EFIAPI InstallConfigurationTable(const EFI_GUID* Guid, VOID* Table) {
  return Serve("InstallConfigurationTable", [&] { return GuidArg(Guid); }, [&](Notebook& N) {
    // A failed install signals no event group, and Guid is dereferenced only after success.
    const EFI_STATUS Status = N.InstallConfigurationTable(Guid, Table);
    // InstallConfigurationTable: adding, changing or removing a table signals the event group of its GUID.
    if (!Status.IsError()) N.GetEvents().SignalGroup(*Guid);
    return Status;
  });
}

EFI_STATUS EFIAPI Stall(UINTN Microseconds) {
  return Serve("Stall", [&] { return Hex(Microseconds); }, [&](Notebook& N) {
    // Moves the machine's simulated time instead of sleeping. The factor turns microseconds into
    // picoseconds: a stall of 50 advances by 50,000,000.
    N.GetMachine().Advance(Microseconds * 1'000'000);
    return EFI_SUCCESS;
  });
}

// Members the driver has no business calling: a call is a violation.
template <int Index>
EFI_STATUS EFIAPI UnexpectedMember() {
  // The table header takes 24 bytes and each member 8, so index 4, GetMemoryMap, is reported as
  // offset 24 + 8 * 4 = 56.
  CurrentNotebook().GetViolations().Report("unexpected call of boot services member at offset " +
                                           std::to_string(24 + 8 * Index));
  return EFI_UNSUPPORTED;
}

// Each index instantiates its own stub, which is how a call through a bare pointer can still
// report the member it went through. The stub declares no parameters and reads none, whatever the
// caller passes.
template <int Index>
void* Unexpected() {
  return reinterpret_cast<void*>(&UnexpectedMember<Index>);
}

}  // namespace

void FillBootServices(EFI_BOOT_SERVICES* T) {
  T->Hdr.Signature = EFI_BOOT_SERVICES::kSignature;
  T->Hdr.Revision = (2u << 16) | 70;
  T->Hdr.HeaderSize = sizeof(*T);
  T->RaiseTPL = RaiseTpl;
  T->RestoreTPL = RestoreTpl;
  T->AllocatePages = AllocatePages;
  T->FreePages = FreePages;
  T->GetMemoryMap = GetMemoryMap;
  T->AllocatePool = AllocatePool;
  T->FreePool = FreePool;
  T->CreateEvent = CreateEvent;
  T->SetTimer = reinterpret_cast<decltype(T->SetTimer)>(Unexpected<8>());
  T->WaitForEvent = WaitForEvent;
  T->SignalEvent = SignalEvent;
  T->CloseEvent = CloseEvent;
  T->CheckEvent = CheckEvent;
  T->InstallProtocolInterface = InstallProtocolInterface;
  T->ReinstallProtocolInterface = ReinstallProtocolInterface;
  T->UninstallProtocolInterface = UninstallProtocolInterface;
  T->HandleProtocol = HandleProtocol;
  T->Reserved = Unexpected<17>();
  T->RegisterProtocolNotify = RegisterProtocolNotify;
  T->LocateHandle = LocateHandle;
  T->LocateDevicePath = reinterpret_cast<decltype(T->LocateDevicePath)>(Unexpected<20>());
  T->InstallConfigurationTable = InstallConfigurationTable;
  T->LoadImage = Unexpected<22>();
  T->StartImage = Unexpected<23>();
  T->Exit = Unexpected<24>();
  T->UnloadImage = Unexpected<25>();
  T->ExitBootServices = Unexpected<26>();
  T->GetNextMonotonicCount = Unexpected<27>();
  T->Stall = Stall;
  T->SetWatchdogTimer = Unexpected<29>();
  T->ConnectController = Unexpected<30>();
  T->DisconnectController = Unexpected<31>();
  T->OpenProtocol = Unexpected<32>();
  T->CloseProtocol = Unexpected<33>();
  T->OpenProtocolInformation = Unexpected<34>();
  T->ProtocolsPerHandle = Unexpected<35>();
  T->LocateHandleBuffer = LocateHandleBuffer;
  T->LocateProtocol = LocateProtocol;
  T->InstallMultipleProtocolInterfaces = Unexpected<38>();
  T->UninstallMultipleProtocolInterfaces = Unexpected<39>();
  T->CalculateCrc32 = Unexpected<40>();
  T->CopyMem = Unexpected<41>();
  T->SetMem = Unexpected<42>();
  T->CreateEventEx = CreateEventEx;
}

}  // namespace sim
