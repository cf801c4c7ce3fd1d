#include "sim/events.h"

#include <iterator>

#include "sim/uefi_text.h"

namespace sim {

EFI_STATUS Events::Create(uint32_t Type, EFI_TPL Tpl, EFI_EVENT_NOTIFY Notify, void* Context, const EFI_GUID* Group,
                          bool CreatedByDriver, EFI_EVENT* Out) {
  if (Out == nullptr) return EFI_INVALID_PARAMETER;
  const bool NeedsNotify = (Type & (EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT)) != 0;
  if (NeedsNotify) {
    if (Notify == nullptr) return EFI_INVALID_PARAMETER;
    if (Tpl != TPL_APPLICATION && Tpl != TPL_CALLBACK && Tpl != TPL_NOTIFY) return EFI_INVALID_PARAMETER;
  }
  if ((Type & EVT_NOTIFY_SIGNAL) != 0 && (Type & EVT_NOTIFY_WAIT) != 0) return EFI_INVALID_PARAMETER;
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

void Events::MarkPending(Event& E) {
  E.Signaled = true;
  if ((E.Type & EVT_NOTIFY_SIGNAL) != 0) E.Pending = true;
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
    E->Pending = true;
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

// Runs pending notify functions above the current TPL, highest TPL first and
// in order of creation within one TPL. A notify function may close any event,
// itself included, so the list is searched afresh after every call.
void Events::Dispatch() {
  for (;;) {
    Event* Next = nullptr;
    for (auto* List : {&events_, &firmware_events_}) {
      for (auto& E : *List) {
        if (E->Pending && E->NotifyTpl > current_tpl_ && (Next == nullptr || E->NotifyTpl > Next->NotifyTpl)) {
          Next = E.get();
        }
      }
    }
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
