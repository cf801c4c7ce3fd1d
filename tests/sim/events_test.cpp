// The simulator's own guarantees that driver tests rely on: notify functions
// run above the current TPL, highest first, in signal order or its reverse;
// CreateEvent refuses what firmware refuses; a closed event's protocol
// notifications end; TPL_HIGH_LEVEL masks interrupts; a configuration table
// signals its event group; and nothing of an unloaded image can run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/events.h"
#include "sim/notebook.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr EFI_GUID kGroup = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
// Differs from kGroup in the last byte only, so a comparison that stops early would take the two
// for one group.
constexpr EFI_GUID kOtherGroup = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 12}};

// Notify functions are plain functions and can't reach a fixture, so they record through this
// pointer. It must point at a live vector whenever an event may run.
std::vector<std::string>* gRan;

// The context is the event's name, given as a string literal at creation, so it outlives the
// event.
VOID EFIAPI RecordCallback(EFI_EVENT, VOID* Context) { gRan->push_back(static_cast<const char*>(Context)); }

class EventsTest : public ::testing::Test {
 protected:
  void SetUp() override { gRan = &ran_; }
  // Makes a notify-signal event whose function records Name. A refused creation is reported but
  // doesn't stop the test, and the result is then null. ByDriver marks the event as the driver's
  // own, which decides what happens to it in UnloadDriverImage.
  EFI_EVENT Make(EFI_TPL Tpl, const char* Name, bool ByDriver = true, const EFI_GUID* Group = nullptr) {
    EFI_EVENT E = nullptr;
    EXPECT_EQ(events_.Create(EVT_NOTIFY_SIGNAL, Tpl, RecordCallback, const_cast<char*>(Name), Group, ByDriver, &E),
              EFI_SUCCESS);
    return E;
  }
  // Declared before events_, which is constructed from it: members are built in order of
  // declaration.
  sim::Violations violations_;
  sim::Events events_{violations_};
  std::vector<std::string> ran_;
};

TEST_F(EventsTest, NotifyWaitsWhileTheTplIsRaisedAndRunsHighestFirst) {
  EFI_EVENT Callback = Make(TPL_CALLBACK, "callback");
  EFI_EVENT Notify = Make(TPL_NOTIFY, "notify");
  // A notify function runs only above the current TPL, so at TPL_NOTIFY even the event of that
  // same level has to wait.
  const EFI_TPL Old = events_.Raise(TPL_NOTIFY);
  // The lower level is signalled first, so the result below can only come from the levels and not
  // from the order of signals.
  IgnoreStatus(events_.Signal(Callback));
  IgnoreStatus(events_.Signal(Notify));
  EXPECT_TRUE(ran_.empty());
  // Dropping back to the old level makes both events due, and they run before Restore returns.
  events_.Restore(Old);
  EXPECT_THAT(ran_, ElementsAre("notify", "callback"));
  EXPECT_TRUE(violations_.Empty());
}

TEST_F(EventsTest, GroupSignalReachesEveryMemberOnce) {
  // The handle isn't needed: this event is to be reached through its group alone.
  Make(TPL_CALLBACK, "first", true, &kGroup);
  EFI_EVENT Second = Make(TPL_CALLBACK, "second", true, &kGroup);
  Make(TPL_CALLBACK, "outside");
  // Only the second member is signalled, yet the first runs too, and before it. The event without
  // a group stays silent.
  IgnoreStatus(events_.Signal(Second));
  EXPECT_THAT(ran_, ElementsAre("first", "second"));
}

// Within one TPL the notify functions run in the order the events were
// signalled, not created, or in its reverse; a second signal of a pending
// event does not move it, and a higher TPL still goes first.
TEST_F(EventsTest, NotifyFunctionsOfOneTplRunInSignalOrderOrItsReverse) {
  struct Case {
    sim::NotifyOrder Order;
    std::vector<std::string> Ran;
  };
  // The signals below are c, a, b, c, notify. The second c finds its event still pending and is
  // dropped, leaving c, a, b, or b, a, c in reverse. Had it moved the event, the orders would be
  // a, b, c and c, b, a. "notify" is signalled last and still runs first because of its level.
  const Case Cases[] = {
      {sim::NotifyOrder::Signal, {"notify", "c", "a", "b"}},
      {sim::NotifyOrder::Reverse, {"notify", "b", "a", "c"}},
  };
  for (const Case& C : Cases) {
    sim::Violations Violations;
    // A new set of events for each case, so that nothing created or pending under one order is
    // left for the next.
    sim::Events Events(Violations);
    Events.SetNotifyOrder(C.Order);
    std::vector<std::string> Ran;
    // Replaces the vector set in SetUp, which makes ran_ unused in this test.
    gRan = &Ran;
    EFI_EVENT A = nullptr, B = nullptr, Cev = nullptr, Notify = nullptr;
    // Only the first row names std::tuple: the list's element type is deduced from it, and the
    // other rows are converted to that type.
    for (auto [Out, Tpl, Name] : {std::tuple{&A, TPL_CALLBACK, "a"}, {&B, TPL_CALLBACK, "b"},
                                  {&Cev, TPL_CALLBACK, "c"}, {&Notify, TPL_NOTIFY, "notify"}}) {
      ASSERT_EQ(Events.Create(EVT_NOTIFY_SIGNAL, Tpl, RecordCallback, const_cast<char*>(Name), nullptr, true, Out),
                EFI_SUCCESS);
    }
    // None of the four may run before the last signal, or there would be no queue whose order
    // could be seen.
    const EFI_TPL Old = Events.Raise(TPL_NOTIFY);
    for (EFI_EVENT E : {Cev, A, B, Cev, Notify}) IgnoreStatus(Events.Signal(E));
    Events.Restore(Old);
    EXPECT_EQ(Ran, C.Ran);
    EXPECT_TRUE(Violations.Empty());
  }
}

TEST_F(EventsTest, BoardFilesChooseTheNotifyOrder) {
  sim::Board B;
  std::string Error;
  ASSERT_TRUE(sim::ParseBoard(R"({ "firmware": { "notify_order": "reverse" } })", &B, &Error)) << Error;
  EXPECT_EQ(B.NotifyFunctionOrder, sim::NotifyOrder::Reverse);
  // Parsed into the same board, which still holds Reverse, so the value "signal" has to be written
  // and can't pass as a default left alone.
  ASSERT_TRUE(sim::ParseBoard(R"({ "firmware": { "notify_order": "signal" } })", &B, &Error)) << Error;
  EXPECT_EQ(B.NotifyFunctionOrder, sim::NotifyOrder::Signal);
  // An unknown word is an error and isn't taken as one of the two orders.
  EXPECT_FALSE(sim::ParseBoard(R"({ "firmware": { "notify_order": "creation" } })", &B, &Error));
  // The embedded board runs every driver test on it the other way round from
  // common firmware, so that an order the driver relies on shows.
  EXPECT_EQ(sim::DefaultBoard().NotifyFunctionOrder, sim::NotifyOrder::Reverse);
}

// For tests that judge creation alone: a valid function pointer with no effect.
VOID EFIAPI IgnoreNotify(EFI_EVENT, VOID*) {}

// What CreateEvent and CreateEventEx (an event group given) accept and refuse.
struct CreateCase {
  // Printed when a check fails; it plays no part in the call.
  const char* What;
  uint32_t Type;
  EFI_TPL Tpl;
  // When false, a null notify function is passed.
  bool WithNotify;
  // When true, kGroup is passed as the event group, otherwise null.
  bool InGroup;
};

TEST_F(EventsTest, CreateAcceptsTheTypesAndLevelsOfUefi) {
  // A plain event passes at TPL_APPLICATION, a level that the next test sees refused for
  // notify-signal: the TPL matters only where there is a function to run at it. The two boot-time
  // event types stand here without a group, because their type already says when they are
  // signalled.
  const CreateCase Cases[] = {
      {"notify-signal at TPL_CALLBACK", EVT_NOTIFY_SIGNAL, TPL_CALLBACK, true, false},
      {"notify-signal at TPL_NOTIFY in a group", EVT_NOTIFY_SIGNAL, TPL_NOTIFY, true, true},
      {"notify-wait at TPL_NOTIFY", EVT_NOTIFY_WAIT, TPL_NOTIFY, true, false},
      {"timer with notify-signal", EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, true, false},
      {"runtime notify-signal", EVT_RUNTIME | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, true, false},
      {"plain event: no notify function, the TPL not looked at", 0, TPL_APPLICATION, false, false},
      {"exit boot services without a group", EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, true, false},
      {"virtual address change without a group", EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE, TPL_NOTIFY, true, false},
  };
  for (const CreateCase& C : Cases) {
    EFI_EVENT E = nullptr;
    EXPECT_EQ(events_.Create(C.Type, C.Tpl, C.WithNotify ? IgnoreNotify : nullptr, nullptr,
                             C.InGroup ? &kGroup : nullptr, true, &E),
              EFI_SUCCESS)
        << C.What;
    EXPECT_TRUE(events_.IsOpen(E)) << C.What;
  }
  // Checked once after the loop, as nothing clears the list in between: a violation from any row
  // would still be there.
  EXPECT_THAT(violations_.List(), IsEmpty());
}

TEST_F(EventsTest, CreateRefusesWhatUefiRefusesAndCreatesNothing) {
  // These rows pair with the accepted ones above. TPL_CALLBACK + 1 is 9, between the defined
  // levels 8 and 16, so a mere range check would let it through. The boot-time types are accepted
  // alone and refused with a group or with the timer bit added.
  const CreateCase Cases[] = {
      {"notify-signal at TPL_APPLICATION", EVT_NOTIFY_SIGNAL, TPL_APPLICATION, true, false},
      {"notify-signal at TPL_HIGH_LEVEL", EVT_NOTIFY_SIGNAL, TPL_HIGH_LEVEL, true, false},
      {"notify-wait at TPL_HIGH_LEVEL", EVT_NOTIFY_WAIT, TPL_HIGH_LEVEL, true, false},
      {"notify-signal at a level between the defined ones", EVT_NOTIFY_SIGNAL, TPL_CALLBACK + 1, true, false},
      {"notify-signal without a notify function", EVT_NOTIFY_SIGNAL, TPL_CALLBACK, false, false},
      {"notify-wait without a notify function", EVT_NOTIFY_WAIT, TPL_NOTIFY, false, true},
      {"both notify types", EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT, TPL_CALLBACK, true, false},
      {"exit boot services in a group", EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, true, true},
      {"virtual address change in a group", EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE, TPL_NOTIFY, true, true},
      {"an undefined type bit", EVT_NOTIFY_SIGNAL | 0x1000, TPL_CALLBACK, true, false},
      {"exit boot services combined with a timer", EVT_TIMER | EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, true,
       false},
  };
  for (const CreateCase& C : Cases) {
    // The count below is for this row alone, so the violation of the row before has to go first.
    violations_.Clear();
    // Starts as null, so the check below shows that a refused call hands out no event.
    EFI_EVENT E = nullptr;
    EXPECT_EQ(events_.Create(C.Type, C.Tpl, C.WithNotify ? IgnoreNotify : nullptr, nullptr,
                             C.InGroup ? &kGroup : nullptr, true, &E),
              EFI_INVALID_PARAMETER)
        << C.What;
    EXPECT_EQ(E, nullptr) << C.What;
    EXPECT_EQ(violations_.List().size(), 1u) << C.What;
  }
  // The other arguments are the accepted ones, which leaves the null output pointer as the only
  // reason to refuse.
  EXPECT_EQ(events_.Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, IgnoreNotify, nullptr, nullptr, true, nullptr),
            EFI_INVALID_PARAMETER);
  // After all refusals no event is left on record, not even one whose handle was never handed out.
  EXPECT_THAT(events_.All(), IsEmpty());
}

TEST_F(EventsTest, UnloadedImageLeavesAViolationForEachOpenEventAndNothingRuns) {
  EFI_EVENT Left = Make(TPL_CALLBACK, "left behind");
  // Created with ByDriver false, so it doesn't count as left behind and goes on working after the
  // unload.
  EFI_EVENT Platform = Make(TPL_CALLBACK, "platform", false);
  events_.UnloadDriverImage();
  // The driver's event is the one violation; the platform's adds none.
  EXPECT_EQ(violations_.List().size(), 1u);
  // The function of this event belongs to the unloaded image. The signal is a second violation and
  // the function isn't called.
  IgnoreStatus(events_.Signal(Left));
  IgnoreStatus(events_.Signal(Platform));
  EXPECT_THAT(ran_, ElementsAre("platform"));
  EXPECT_EQ(violations_.List().size(), 2u);
}

// The same services as the driver reaches them, through the boot services table.
class BootServiceEventsTest : public ::testing::Test {
 protected:
  // Without an argument the notebook gets a plain sim::Board, not the embedded DefaultBoard, so
  // settings of that board don't apply here.
  explicit BootServiceEventsTest(sim::Board B = {}) : notebook_(std::move(B)) { gRan = &ran_; }
  EFI_BOOT_SERVICES* BS() { return notebook_.SystemTable()->BootServices; }
  // Unlike Create of sim::Events, CreateEventEx takes a pointer to const as context, so the name
  // needs no cast.
  EFI_EVENT Make(EFI_TPL Tpl, const char* Name, const EFI_GUID* Group = nullptr) {
    EFI_EVENT E = nullptr;
    EXPECT_EQ(BS()->CreateEventEx(EVT_NOTIFY_SIGNAL, Tpl, RecordCallback, Name, Group, &E), EFI_SUCCESS);
    return E;
  }
  sim::Notebook notebook_;
  std::vector<std::string> ran_;
};

TEST_F(BootServiceEventsTest, ClosingAnEventEndsItsProtocolNotificationsAndItsKeyFindsNothing) {
  EFI_EVENT Closed = Make(TPL_CALLBACK, "closed");
  VOID* ClosedKey = nullptr;
  // kGroup serves as a protocol GUID here; the registration ties the event to later installations
  // of that protocol.
  ASSERT_EQ(BS()->RegisterProtocolNotify(&kGroup, Closed, &ClosedKey), EFI_SUCCESS);
  // Only its address is used, as the interface pointer.
  int Interface = 0;
  EFI_HANDLE Installed = nullptr;
  // A null handle on entry asks for a new one. The installation signals the registered event,
  // whose function has run by the time the call returns.
  ASSERT_EQ(BS()->InstallProtocolInterface(&Installed, &kGroup, EFI_NATIVE_INTERFACE, &Interface), EFI_SUCCESS);
  EXPECT_THAT(ran_, ElementsAre("closed"));
  ASSERT_EQ(BS()->CloseEvent(Closed), EFI_SUCCESS);

  // A new registration does not take the closed one's key.
  EFI_EVENT Open = Make(TPL_CALLBACK, "open");
  VOID* OpenKey = nullptr;
  ASSERT_EQ(BS()->RegisterProtocolNotify(&kGroup, Open, &OpenKey), EFI_SUCCESS);
  // If keys were used again, the old key would find the new registration's handles instead of
  // nothing.
  EXPECT_NE(OpenKey, ClosedKey);
  EFI_HANDLE Second = nullptr;
  ASSERT_EQ(BS()->InstallProtocolInterface(&Second, &kGroup, EFI_NATIVE_INTERFACE, &Interface), EFI_SUCCESS);
  // "closed" stands there once, from the first installation: the second reached only the open
  // event.
  EXPECT_THAT(ran_, ElementsAre("closed", "open"));
  // Confirms a list without entries before the misuse below, which is meant to add four.
  EXPECT_THAT(notebook_.GetViolations().List(), IsEmpty());

  EFI_HANDLE Found = nullptr;
  UINTN Size = sizeof(Found);
  EXPECT_EQ(BS()->LocateHandle(ByRegisterNotify, nullptr, ClosedKey, &Size, &Found), EFI_NOT_FOUND);
  VOID* Located = nullptr;
  EXPECT_EQ(BS()->LocateProtocol(&kGroup, ClosedKey, &Located), EFI_NOT_FOUND);
  // The address of a local variable is a key that no registration can have returned.
  int NeverGiven = 0;
  EXPECT_EQ(BS()->LocateHandle(ByRegisterNotify, nullptr, &NeverGiven, &Size, &Found), EFI_NOT_FOUND);
  // A null key returns a different status from an unknown one but leaves the same violation text.
  EXPECT_EQ(BS()->LocateHandle(ByRegisterNotify, nullptr, nullptr, &Size, &Found), EFI_INVALID_PARAMETER);
  EXPECT_THAT(notebook_.GetViolations().List(),
              ElementsAre("BS.LocateHandle with the registration key of a closed event",
                          "BS.LocateProtocol with the registration key of a closed event",
                          "BS.LocateHandle with a registration key never given",
                          "BS.LocateHandle with a registration key never given"));
  notebook_.GetViolations().Clear();

  // The open registration still reports the handle installed since.
  Size = sizeof(Found);
  EXPECT_EQ(BS()->LocateHandle(ByRegisterNotify, nullptr, OpenKey, &Size, &Found), EFI_SUCCESS);
  // The handle installed before this registration isn't reported, only the later one.
  EXPECT_EQ(Found, Second);
  EXPECT_THAT(notebook_.GetViolations().List(), IsEmpty());
}

TEST_F(BootServiceEventsTest, ARefusedCloseLeavesTheRegistration) {
  EFI_EVENT Event = Make(TPL_CALLBACK, "kept");
  VOID* Key = nullptr;
  ASSERT_EQ(BS()->RegisterProtocolNotify(&kGroup, Event, &Key), EFI_SUCCESS);
  // Makes the first CloseEvent call return the error. The registration must go only with a close
  // that succeeds, so the event is still expected to run and its key to find the new handle.
  notebook_.GetFaults().FailAt("BS.CloseEvent", 1, EFI_INVALID_PARAMETER.Value);
  EXPECT_EQ(BS()->CloseEvent(Event), EFI_INVALID_PARAMETER);
  int Interface = 0;
  EFI_HANDLE Installed = nullptr;
  ASSERT_EQ(BS()->InstallProtocolInterface(&Installed, &kGroup, EFI_NATIVE_INTERFACE, &Interface), EFI_SUCCESS);
  EFI_HANDLE Found = nullptr;
  UINTN Size = sizeof(Found);
  EXPECT_EQ(BS()->LocateHandle(ByRegisterNotify, nullptr, Key, &Size, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, Installed);
  EXPECT_THAT(ran_, ElementsAre("kept"));
  EXPECT_THAT(notebook_.GetViolations().List(), IsEmpty());
}

std::vector<bool>* gInterruptsSeen;

// Records the interrupt flag as it stands while a notify function runs. It gets the machine
// through CurrentNotebook, since the event carries no context.
VOID EFIAPI RecordInterruptFlag(EFI_EVENT, VOID*) {
  gInterruptsSeen->push_back(sim::CurrentNotebook().GetMachine().InterruptsEnabled());
}

// Only TPL_HIGH_LEVEL touches the interrupt flag: raising to it masks
// interrupts, restoring from it below unmasks them, before the notify
// functions that fell due run.
TEST_F(BootServiceEventsTest, HighLevelMasksInterruptsUntilItIsRestoredBelow) {
  sim::Machine& M = notebook_.GetMachine();
  std::vector<bool> Seen;
  gInterruptsSeen = &Seen;
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(BS()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, RecordInterruptFlag, nullptr, &Event), EFI_SUCCESS);

  const EFI_TPL Application = BS()->RaiseTPL(TPL_CALLBACK);
  EXPECT_TRUE(M.InterruptsEnabled());
  // Returns TPL_CALLBACK, the level to which the outer restore below goes back.
  const EFI_TPL Callback = BS()->RaiseTPL(TPL_HIGH_LEVEL);
  EXPECT_FALSE(M.InterruptsEnabled());
  ASSERT_EQ(BS()->SignalEvent(Event), EFI_SUCCESS);
  // A nested raise returns TPL_HIGH_LEVEL itself. Restoring to that value isn't a step below it,
  // so interrupts stay masked and the pending event goes on waiting.
  const EFI_TPL High = BS()->RaiseTPL(TPL_HIGH_LEVEL);
  BS()->RestoreTPL(High);
  EXPECT_FALSE(M.InterruptsEnabled());
  EXPECT_THAT(Seen, IsEmpty());
  // The event's TPL_NOTIFY is above TPL_CALLBACK, so it falls due in this call. The recorded value
  // is true, which shows that the flag was set before the function ran.
  BS()->RestoreTPL(Callback);
  EXPECT_TRUE(M.InterruptsEnabled());
  EXPECT_THAT(Seen, ElementsAre(true));
  BS()->RestoreTPL(Application);

  // Below TPL_HIGH_LEVEL the flag is the caller's own.
  M.SetInterruptsEnabledDirect(false);
  // The inner call raises and returns the old level, which the outer call restores. Neither may
  // turn on interrupts that the caller had turned off.
  BS()->RestoreTPL(BS()->RaiseTPL(TPL_NOTIFY));
  EXPECT_FALSE(M.InterruptsEnabled());
  EXPECT_THAT(notebook_.GetViolations().List(), IsEmpty());
}

TEST_F(BootServiceEventsTest, AConfigurationTableSignalsTheEventGroupOfItsGuid) {
  Make(TPL_CALLBACK, "table group", &kGroup);
  Make(TPL_CALLBACK, "other group", &kOtherGroup);
  // Two variables for two different addresses; their contents don't matter.
  int Table = 0, Replacement = 0;
  // Adding, replacing and removing (a null table) each signal the group once, which makes the
  // three entries expected below.
  EXPECT_EQ(BS()->InstallConfigurationTable(&kGroup, &Table), EFI_SUCCESS);
  EXPECT_EQ(BS()->InstallConfigurationTable(&kGroup, &Replacement), EFI_SUCCESS);
  EXPECT_EQ(BS()->InstallConfigurationTable(&kGroup, nullptr), EFI_SUCCESS);
  // Removing a table that is not there changes nothing and signals nothing.
  EXPECT_EQ(BS()->InstallConfigurationTable(&kGroup, nullptr), EFI_NOT_FOUND);
  EXPECT_THAT(ran_, ElementsAre("table group", "table group", "table group"));
  EXPECT_THAT(notebook_.GetViolations().List(), IsEmpty());
}

}  // namespace
