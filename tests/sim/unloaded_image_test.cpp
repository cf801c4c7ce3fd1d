// What the simulator holds an unloaded driver image to: its SMM
// notifications unhooked (strictly: only a registration of that protocol),
// its SMRAM pool freed (only SMRAM pool), and after the end-of-boot checks
// no reserved pages of it left and no PCD entry pointing into its memory,
// live or freed. What other modules are given afterwards is theirs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "s3/boot_script_format.h"
#include "core/platform_components.h"
#include "sim/notebook.h"
#include "uefi/smm_end_of_boot.h"
#include "uefi/smm_ready_to_lock.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

int gCalls = 0;
EFI_STATUS EFIAPI Counted(const EFI_GUID*, VOID*, EFI_HANDLE) {
  ++gCalls;
  return EFI_SUCCESS;
}

sim::Board SmramBoard() {
  sim::Board B;
  B.InSmram = true;
  B.PcdTokenSpaces.push_back({kBootScriptPcdTokenSpaceGuid, kBootScriptControlPcdToken, 0});
  B.PcdTokens[63] = 0;
  return B;
}

class UnloadedImageTest : public ::testing::Test {
 protected:
  void SetUp() override { gCalls = 0; }
  EFI_BOOT_SERVICES* BS() { return notebook_.SystemTable()->BootServices; }
  EFI_SMM_SYSTEM_TABLE2* Smst() { return notebook_.GetSmmCore().Smst(); }
  template <typename Protocol>
  Protocol* Locate() {
    VOID* Interface = nullptr;
    EXPECT_EQ(BS()->LocateProtocol(&Protocol::Guid, nullptr, &Interface), EFI_SUCCESS);
    return static_cast<Protocol*>(Interface);
  }
  VOID* Register(EFI_SMM_NOTIFY_FN Function) {
    VOID* Registration = nullptr;
    EXPECT_EQ(Smst()->SmmRegisterProtocolNotify(&EFI_SMM_READY_TO_LOCK_PROTOCOL::Guid, Function, &Registration),
              EFI_SUCCESS);
    return Registration;
  }
  const std::vector<std::string>& Violations() { return notebook_.GetViolations().List(); }

  sim::Notebook notebook_{SmramBoard()};
};

TEST_F(UnloadedImageTest, UnhookingRemovesOnlyTheRegistrationOfThatProtocol) {
  VOID* First = Register(Counted);
  Register(Counted);
  VOID* Unknown = reinterpret_cast<VOID*>(0x99);
  EXPECT_EQ(Smst()->SmmRegisterProtocolNotify(&kSmmExitBootServicesNotifyGuid, nullptr, &First), EFI_NOT_FOUND);
  EXPECT_EQ(Smst()->SmmRegisterProtocolNotify(&EFI_SMM_READY_TO_LOCK_PROTOCOL::Guid, nullptr, &Unknown),
            EFI_NOT_FOUND);
  EXPECT_THAT(Violations(), ElementsAre(HasSubstr("unhooked with a registration it does not have"),
                                        HasSubstr("unhooked with a registration it does not have")));
  EXPECT_EQ(notebook_.GetSmmCore().Notifications().size(), 2u);

  EXPECT_EQ(Smst()->SmmRegisterProtocolNotify(&EFI_SMM_READY_TO_LOCK_PROTOCOL::Guid, nullptr, &First), EFI_SUCCESS);
  notebook_.InstallSmmProtocol(EFI_SMM_READY_TO_LOCK_PROTOCOL::Guid);
  EXPECT_EQ(gCalls, 1);
  EXPECT_EQ(Smst()->SmmRegisterProtocolNotify(&EFI_SMM_READY_TO_LOCK_PROTOCOL::Guid, nullptr, &First), EFI_NOT_FOUND);
}

TEST_F(UnloadedImageTest, SmmFreePoolTakesOnlySmramPool) {
  VOID* Smram = nullptr;
  VOID* Boot = nullptr;
  ASSERT_EQ(Smst()->SmmAllocatePool(EfiRuntimeServicesData, 24, &Smram), EFI_SUCCESS);
  ASSERT_EQ(BS()->AllocatePool(EfiBootServicesData, 24, &Boot), EFI_SUCCESS);
  EXPECT_EQ(Smst()->SmmFreePool(Boot), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Smst()->SmmFreePool(Smram), EFI_SUCCESS);
  EXPECT_FALSE(notebook_.GetSmmCore().IsSmramPool(Smram));
  EXPECT_EQ(Smst()->SmmFreePool(Smram), EFI_INVALID_PARAMETER);
  EXPECT_THAT(Violations(), ElementsAre(HasSubstr("not allocated SMRAM pool"), HasSubstr("not allocated SMRAM pool")));
  EXPECT_EQ(BS()->FreePool(Boot), EFI_SUCCESS);
}

// A notification left registered is reported at the unloading and never
// called; one whose unhooking was refused is the firmware's doing. Another
// module's, registered afterwards, is called.
TEST_F(UnloadedImageTest, NotificationsOfTheUnloadedImageNeverRunAgain) {
  Register(Counted);
  VOID* Refused = Register(Counted);
  notebook_.GetFaults().FailAt("Smst.SmmRegisterProtocolNotify", 3, EFI_DEVICE_ERROR.Value);
  EXPECT_EQ(Smst()->SmmRegisterProtocolNotify(&EFI_SMM_READY_TO_LOCK_PROTOCOL::Guid, nullptr, &Refused),
            EFI_DEVICE_ERROR);
  notebook_.UnloadDriverImage();
  EXPECT_THAT(Violations(), ElementsAre("SMM notification for EFI_SMM_READY_TO_LOCK_PROTOCOL left registered by the "
                                        "unloaded driver image"));
  notebook_.GetViolations().Clear();
  Register(Counted);
  notebook_.InstallSmmProtocol(EFI_SMM_READY_TO_LOCK_PROTOCOL::Guid);
  EXPECT_EQ(gCalls, 1);
  EXPECT_THAT(Violations(), ElementsAre(HasSubstr("SMM notification of the unloaded driver image called")));
}

// Reserved pages and SMRAM pool of the image count against it, unless the
// platform still reaches them; so does a PCD entry it left pointing into its
// memory, freed or not. What another module is given afterwards does not.
TEST_F(UnloadedImageTest, EndOfBootFindsWhatTheImageLeftBehind) {
  EFI_PHYSICAL_ADDRESS Left = 0xFFFFFFFF, Named = 0xFFFFFFFF, Freed = 0xFFFFFFFF, Later = 0xFFFFFFFF;
  for (EFI_PHYSICAL_ADDRESS* Pages : {&Left, &Named, &Freed}) {
    ASSERT_EQ(BS()->AllocatePages(AllocateMaxAddress, EfiReservedMemoryType, 1, Pages), EFI_SUCCESS);
  }
  VOID* Smram = nullptr;
  ASSERT_EQ(Smst()->SmmAllocatePool(EfiRuntimeServicesData, 24, &Smram), EFI_SUCCESS);
  EFI_PCD_PROTOCOL* Pcd = Locate<EFI_PCD_PROTOCOL>();
  ASSERT_EQ(Pcd->Set64(&kBootScriptPcdTokenSpaceGuid, kBootScriptControlPcdToken, Freed + 8), EFI_SUCCESS);
  ASSERT_EQ(Locate<PCD_TOKEN_NUMBER_PROTOCOL>()->Set64(63, Named), EFI_SUCCESS);
  ASSERT_EQ(BS()->FreePages(Freed, 1), EFI_SUCCESS);
  notebook_.UnloadDriverImage();
  // Another module's pages, below the freed one.
  Later = Freed - 1;
  ASSERT_EQ(BS()->AllocatePages(AllocateMaxAddress, EfiReservedMemoryType, 1, &Later), EFI_SUCCESS);

  notebook_.CheckEndOfBoot();
  EXPECT_THAT(Violations(),
              ElementsAre("EfiReservedMemoryType pages at " + sim::Hex(Left) + " left by the unloaded driver image",
                          HasSubstr("SMRAM pool at"),
                          "PCD entry 30000h of A1AFF049-FDEB-442A-B320-13AB4CB72BBC points into memory the unloaded "
                          "driver image freed",
                          "PCD token 3Fh still points into memory of the unloaded driver image"));
}

}  // namespace
