// The simulator's own guarantees that driver tests rely on: notify functions
// run above the current TPL, highest first, and nothing of an unloaded image
// can run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/events.h"

namespace {

using ::testing::ElementsAre;

std::vector<std::string>* gRan;

VOID EFIAPI RecordCallback(EFI_EVENT, VOID* Context) { gRan->push_back(static_cast<const char*>(Context)); }

class EventsTest : public ::testing::Test {
 protected:
  void SetUp() override { gRan = &ran_; }
  EFI_EVENT Make(EFI_TPL Tpl, const char* Name, bool ByDriver = true, const EFI_GUID* Group = nullptr) {
    EFI_EVENT E = nullptr;
    EXPECT_EQ(events_.Create(EVT_NOTIFY_SIGNAL, Tpl, RecordCallback, const_cast<char*>(Name), Group, ByDriver, &E),
              EFI_SUCCESS);
    return E;
  }
  sim::Violations violations_;
  sim::Events events_{violations_};
  std::vector<std::string> ran_;
};

TEST_F(EventsTest, NotifyWaitsWhileTheTplIsRaisedAndRunsHighestFirst) {
  EFI_EVENT Callback = Make(TPL_CALLBACK, "callback");
  EFI_EVENT Notify = Make(TPL_NOTIFY, "notify");
  const EFI_TPL Old = events_.Raise(TPL_NOTIFY);
  IgnoreStatus(events_.Signal(Callback));
  IgnoreStatus(events_.Signal(Notify));
  EXPECT_TRUE(ran_.empty());
  events_.Restore(Old);
  EXPECT_THAT(ran_, ElementsAre("notify", "callback"));
  EXPECT_TRUE(violations_.Empty());
}

TEST_F(EventsTest, GroupSignalReachesEveryMemberOnce) {
  constexpr EFI_GUID kGroup = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  Make(TPL_CALLBACK, "first", true, &kGroup);
  EFI_EVENT Second = Make(TPL_CALLBACK, "second", true, &kGroup);
  Make(TPL_CALLBACK, "outside");
  IgnoreStatus(events_.Signal(Second));
  EXPECT_THAT(ran_, ElementsAre("first", "second"));
}

TEST_F(EventsTest, UnloadedImageLeavesAViolationForEachOpenEventAndNothingRuns) {
  EFI_EVENT Left = Make(TPL_CALLBACK, "left behind");
  EFI_EVENT Platform = Make(TPL_CALLBACK, "platform", false);
  events_.UnloadDriverImage();
  EXPECT_EQ(violations_.List().size(), 1u);
  IgnoreStatus(events_.Signal(Left));
  IgnoreStatus(events_.Signal(Platform));
  EXPECT_THAT(ran_, ElementsAre("platform"));
  EXPECT_EQ(violations_.List().size(), 2u);
}

}  // namespace
