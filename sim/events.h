// Events of the simulated firmware: notify-signal events with TPL ordering,
// event groups, and the check that no notify function of an unloaded image
// can still run. CreateEvent and CreateEventEx refuse what firmware refuses,
// and each refusal is also a violation, since no correct caller makes one.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "sim/trace.h"
#include "uefi/boot_services.h"

namespace sim {

struct Event {
  uint32_t Type = 0;
  EFI_TPL NotifyTpl = 0;
  EFI_EVENT_NOTIFY Notify = nullptr;
  void* Context = nullptr;
  std::optional<EFI_GUID> Group;
  bool Pending = false;
  uint64_t SignalSerial = 0;  // when it last became pending
  bool Signaled = false;  // for CheckEvent / WaitForEvent
  bool CreatedByDriver = false;
  bool CloseRefused = false;  // a CloseEvent of it failed by fault injection
  uint64_t Serial = 0;
};

// The order in which the pending notify functions of one TPL run. UEFI
// leaves it open; common firmware runs them as they were signalled. Reverse
// runs the last signalled first, so that a caller relying on the order shows.
enum class NotifyOrder { Signal, Reverse };

class Events {
 public:
  explicit Events(Violations& Violations) : violations_(Violations) {}

  void SetNotifyOrder(NotifyOrder Order) { order_ = Order; }

  EFI_STATUS Create(uint32_t Type, EFI_TPL Tpl, EFI_EVENT_NOTIFY Notify, void* Context, const EFI_GUID* Group,
                    bool CreatedByDriver, EFI_EVENT* Out);
  // An event of a firmware component (the console's WaitForKey): signalled,
  // checked and waited for like any other, but not listed in All().
  EFI_STATUS CreateFirmwareEvent(uint32_t Type, EFI_TPL Tpl, EFI_EVENT_NOTIFY Notify, void* Context, EFI_EVENT* Out);
  EFI_STATUS Close(EFI_EVENT Handle);
  // The firmware refused to close the event: that it stays open, even past
  // the unloading of the driver's image, is the firmware's doing.
  void NoteCloseRefused(EFI_EVENT Handle);
  // Signals the event, or every event of its group; runs the notify
  // functions whose TPL is above the current one.
  EFI_STATUS Signal(EFI_EVENT Handle);
  // Signals every event of a group, as the firmware does for ready-to-boot.
  void SignalGroup(const EFI_GUID& Group);
  // CheckEvent: EFI_SUCCESS, clearing the signal, when the event is
  // signalled; EFI_NOT_READY when not; EFI_INVALID_PARAMETER for a
  // notify-signal event. A notify-wait event that is not signalled has its
  // notify function queued at its TPL first, so that it can signal itself.
  EFI_STATUS Check(EFI_EVENT Handle);

  EFI_TPL CurrentTpl() const { return current_tpl_; }
  EFI_TPL Raise(EFI_TPL NewTpl);
  void Restore(EFI_TPL OldTpl);

  Event* Find(EFI_EVENT Handle);
  bool IsOpen(EFI_EVENT Handle) { return Find(Handle) != nullptr; }
  const std::list<std::unique_ptr<Event>>& All() const { return events_; }

  // The driver's image is gone: its events must all be closed. Any still open
  // with a notify function is reported (unless its close was refused), and is
  // never called from now on.
  void UnloadDriverImage();
  bool DriverImageUnloaded() const { return unloaded_; }

 private:
  EFI_STATUS Refuse(uint32_t Type, EFI_TPL Tpl, const std::string& Why);
  void Queue(Event& E);
  void MarkPending(Event& E);
  // Which of two pending events of one TPL is notified first.
  bool RunsBefore(const Event& A, const Event& B) const;
  // The pending event whose notify function runs next, or nullptr.
  Event* NextToNotify();
  void Dispatch();

  Violations& violations_;
  std::list<std::unique_ptr<Event>> events_;
  std::list<std::unique_ptr<Event>> firmware_events_;
  EFI_TPL current_tpl_ = TPL_APPLICATION;
  uint64_t serial_ = 0;
  uint64_t signal_serial_ = 0;
  NotifyOrder order_ = NotifyOrder::Signal;
  bool unloaded_ = false;
};

}  // namespace sim
