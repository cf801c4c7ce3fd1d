#include "sim/events.h"

#include <iterator>

#include "sim/uefi_text.h"

namespace sim {

EFI_STATUS Events::Refuse(uint32_t Type, EFI_TPL Tpl, const std::string& Why) {
  violations_.Report("event of type " + Hex(Type) + " at TPL " + Hex(Tpl) + " refused: " + Why);
  return EFI_INVALID_PARAMETER;
}

// The rules of CreateEvent and CreateEventEx, each refused with
// EFI_INVALID_PARAMETER and nothing created.
EFI_STATUS Events::Create(uint32_t Type, EFI_TPL Tpl, EFI_EVENT_NOTIFY Notify, void* Context, const EFI_GUID* Group,
                          bool CreatedByDriver, EFI_EVENT* Out) {
  if (Out == nullptr) return Refuse(Type, Tpl, "Event is NULL");
  // Type combines EVT_TIMER, EVT_RUNTIME, EVT_NOTIFY_WAIT and EVT_NOTIFY_SIGNAL; a bit outside them is an
  // unsupported type, except as part of EVT_SIGNAL_EXIT_BOOT_SERVICES or EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE, which
  // are not combined with any other type.
  constexpr uint32_t kCombinableTypes = EVT_TIMER | EVT_RUNTIME | EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL;
  const bool ServicesEvent = Type == EVT_SIGNAL_EXIT_BOOT_SERVICES || Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE;
  if (!ServicesEvent && (Type & ~kCombinableTypes) != 0) return Refuse(Type, Tpl, "unsupported type bits");
  // CreateEventEx: those two types stand for their event groups and take no EventGroup of their own.
  if (ServicesEvent && Group != nullptr) return Refuse(Type, Tpl, "an event group given with this type");
  if ((Type & EVT_NOTIFY_SIGNAL) != 0 && (Type & EVT_NOTIFY_WAIT) != 0) {
    return Refuse(Type, Tpl, "both EVT_NOTIFY_SIGNAL and EVT_NOTIFY_WAIT");
  }
  if ((Type & (EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT)) != 0) {
    if (Notify == nullptr) return Refuse(Type, Tpl, "a notify type without a notify function");
    // Notify functions run at TPL_CALLBACK or TPL_NOTIFY: at TPL_APPLICATION none is ever due, TPL_HIGH_LEVEL
    // has interrupts off, and the levels in between are the firmware's own.
    if (Tpl != TPL_CALLBACK && Tpl != TPL_NOTIFY) return Refuse(Type, Tpl, "no TPL for a notify function");
  }
  auto E = std::make_unique<Event>();
  E->Type = Type;
  E->NotifyTpl = Tpl;
  E->Notify = Notify;
  E->Context = Context;
  if (Group != nullptr) E->Group = *Group;
  // Once the driver's image is unloaded, what creates events is another module.
  E->CreatedByDriver = CreatedByDriver && !unloaded_;
  E->Serial = ++serial_;
  *Out = E.get();
  events_.push_back(std::move(E));
  return EFI_SUCCESS;
}

EFI_STATUS Events::CreateFirmwareEvent(uint32_t Type, EFI_TPL Tpl, EFI_EVENT_NOTIFY Notify, void* Context,
                                       EFI_EVENT* Out) {
  const EFI_STATUS Status = Create(Type, Tpl, Notify, Context, nullptr, false, Out);
  if (!Status.IsError()) firmware_events_.splice(firmware_events_.end(), events_, std::prev(events_.end()));
  return Status;
}

Event* Events::Find(EFI_EVENT Handle) {
  for (auto* List : {&events_, &firmware_events_}) {
    for (auto& E : *List) {
      if (E.get() == Handle) return E.get();
    }
  }
  return nullptr;
}

EFI_STATUS Events::Close(EFI_EVENT Handle) {
  for (auto It = events_.begin(); It != events_.end(); ++It) {
    if (It->get() == Handle) {
      events_.erase(It);
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

void Events::NoteCloseRefused(EFI_EVENT Handle) {
  if (Event* E = Find(Handle)) E->CloseRefused = true;
}

// An event already pending keeps its place among the pending ones.
void Events::Queue(Event& E) {
  if (E.Pending) return;
  E.Pending = true;
  E.SignalSerial = ++signal_serial_;
}

void Events::MarkPending(Event& E) {
  E.Signaled = true;
  if ((E.Type & EVT_NOTIFY_SIGNAL) != 0) Queue(E);
}

EFI_STATUS Events::Signal(EFI_EVENT Handle) {
  Event* E = Find(Handle);
  if (E == nullptr) return EFI_INVALID_PARAMETER;
  if (E->Group) {
    SignalGroup(*E->Group);
  } else {
    MarkPending(*E);
    Dispatch();
  }
  return EFI_SUCCESS;
}

EFI_STATUS Events::Check(EFI_EVENT Handle) {
  Event* E = Find(Handle);
  if (E == nullptr || (E->Type & EVT_NOTIFY_SIGNAL) != 0) return EFI_INVALID_PARAMETER;
  if (!E->Signaled && (E->Type & EVT_NOTIFY_WAIT) != 0) {
    Queue(*E);
    Dispatch();
  }
  if (!E->Signaled) return EFI_NOT_READY;
  E->Signaled = false;
  return EFI_SUCCESS;
}

void Events::SignalGroup(const EFI_GUID& Group) {
  for (auto& E : events_) {
    if (E->Group && *E->Group == Group) MarkPending(*E);
  }
  Dispatch();
}

EFI_TPL Events::Raise(EFI_TPL NewTpl) {
  const EFI_TPL Old = current_tpl_;
  if (NewTpl < Old) violations_.Report("RaiseTPL to " + Hex(NewTpl) + " below current " + Hex(Old));
  current_tpl_ = NewTpl;
  return Old;
}

void Events::Restore(EFI_TPL OldTpl) {
  if (OldTpl > current_tpl_) violations_.Report("RestoreTPL to " + Hex(OldTpl) + " above current " + Hex(current_tpl_));
  current_tpl_ = OldTpl;
  Dispatch();
}

bool Events::RunsBefore(const Event& A, const Event& B) const {
  return order_ == NotifyOrder::Signal ? A.SignalSerial < B.SignalSerial : A.SignalSerial > B.SignalSerial;
}

// The highest TPL first; within one TPL in signal order, or its reverse.
Event* Events::NextToNotify() {
  Event* Next = nullptr;
  for (auto* List : {&events_, &firmware_events_}) {
    for (auto& E : *List) {
      if (!E->Pending || E->NotifyTpl <= current_tpl_) continue;
      if (Next == nullptr || E->NotifyTpl > Next->NotifyTpl ||
          (E->NotifyTpl == Next->NotifyTpl && RunsBefore(*E, *Next))) {
        Next = E.get();
      }
    }
  }
  return Next;
}

// Runs pending notify functions above the current TPL. A notify function may
// close any event, itself included, so the next one is sought afresh after
// every call.
void Events::Dispatch() {
  for (;;) {
    Event* Next = NextToNotify();
    if (Next == nullptr) return;
    Next->Pending = false;
    if (unloaded_ && Next->CreatedByDriver) {
      if (!Next->CloseRefused) {
        violations_.Report("notify function of the unloaded driver image called (event " + Hex(Next->Serial) + ")");
      }
      continue;
    }
    const EFI_TPL Saved = current_tpl_;
    current_tpl_ = Next->NotifyTpl;
    Next->Notify(Next, Next->Context);
    current_tpl_ = Saved;
  }
}

void Events::UnloadDriverImage() {
  unloaded_ = true;
  for (auto& E : events_) {
    if (E->CreatedByDriver && E->Notify != nullptr && !E->CloseRefused) {
      violations_.Report("event " + Hex(E->Serial) + " left open by the unloaded driver image");
    }
  }
}

}  // namespace sim
