// A release the firmware refuses (by fault injection) leaves the pool, the
// pages or the event with the firmware: the end-of-boot checks do not count
// that against the driver, and still count everything else.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/notebook.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Checks how the simulator accounts for a release that fault injection makes fail. Each test
// acquires two of the same resource, has the release of the first refused and never tries to
// release the second, so that exactly one violation, for the second, must be reported. This notify
// function fails the test if it is ever called.
VOID EFIAPI NeverRuns(EFI_EVENT, VOID*) { ADD_FAILURE() << "notify function of an unloaded image ran"; }

class RefusedReleaseTest : public ::testing::Test {
 protected:
  EFI_BOOT_SERVICES* BS() { return notebook_.SystemTable()->BootServices; }
  sim::Notebook notebook_{sim::Board{}};
};

TEST_F(RefusedReleaseTest, RefusedPoolIsNoLeakButOtherPoolStillIs) {
  VOID* Kept = nullptr;
  VOID* Leaked = nullptr;
  ASSERT_EQ(BS()->AllocatePool(EfiBootServicesData, 0x10, &Kept), EFI_SUCCESS);
  ASSERT_EQ(BS()->AllocatePool(EfiBootServicesData, 0x20, &Leaked), EFI_SUCCESS);
  // Makes the first FreePool call fail; the sizes 10h and 20h tell the two buffers apart in the
  // report.
  notebook_.GetFaults().FailAt("BS.FreePool", 1, EFI_DEVICE_ERROR.Value);
  EXPECT_EQ(BS()->FreePool(Kept), EFI_DEVICE_ERROR);
  notebook_.CheckEndOfBoot();
  EXPECT_THAT(notebook_.GetViolations().List(), ElementsAre(HasSubstr("pool of 20h bytes")));
}

TEST_F(RefusedReleaseTest, RefusedPagesAreNoLeakButOtherPagesStillAre) {
  EFI_PHYSICAL_ADDRESS Kept = 0;
  EFI_PHYSICAL_ADDRESS Leaked = 0;
  ASSERT_EQ(BS()->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &Kept), EFI_SUCCESS);
  ASSERT_EQ(BS()->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &Leaked), EFI_SUCCESS);
  notebook_.GetFaults().FailAt("BS.FreePages", 1, EFI_DEVICE_ERROR.Value);
  EXPECT_EQ(BS()->FreePages(Kept, 1), EFI_DEVICE_ERROR);
  notebook_.CheckEndOfBoot();
  // Both allocations are one page, so only the address shows which of them was reported.
  EXPECT_THAT(notebook_.GetViolations().List(),
              ElementsAre("boot services pages at " + sim::Hex(Leaked) + " never freed"));
}

TEST_F(RefusedReleaseTest, EventWhoseCloseWasRefusedOutlivesTheImageWithoutRunning) {
  EFI_EVENT Kept = nullptr;
  EFI_EVENT Left = nullptr;
  ASSERT_EQ(BS()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, NeverRuns, nullptr, &Kept), EFI_SUCCESS);
  ASSERT_EQ(BS()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, NeverRuns, nullptr, &Left), EFI_SUCCESS);
  notebook_.GetFaults().FailAt("BS.CloseEvent", 1, EFI_DEVICE_ERROR.Value);
  EXPECT_EQ(BS()->CloseEvent(Kept), EFI_DEVICE_ERROR);
  // Stands for the unloading of the image, after which neither notify function may run.
  notebook_.GetEvents().UnloadDriverImage();
  EXPECT_THAT(notebook_.GetViolations().List(), ElementsAre(HasSubstr("left open by the unloaded driver image")));
  // Drops the expected report on the other event, so that the list below shows only what the
  // signal causes.
  notebook_.GetViolations().Clear();
  // The event still exists, so signalling it succeeds, yet its function must not be called.
  EXPECT_EQ(BS()->SignalEvent(Kept), EFI_SUCCESS);
  EXPECT_THAT(notebook_.GetViolations().List(), IsEmpty());
}

}  // namespace
