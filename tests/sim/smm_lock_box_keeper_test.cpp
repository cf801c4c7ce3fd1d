// The simulated lock-box keeper holds the driver to the wire format: a
// message that breaks it is answered with EFI_INVALID_PARAMETER and reported.
// A length chosen for a restore is reported by that one restore only.
#include "s3/boot_script_format.h"
#include "s3/lock_box_client.h"
#include "tests/notebook_fixture.h"
#include "tests/s3/s3_test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using test::Bytes;
using test::Le;

struct BadMessageCase {
  const char* Name;
  Bytes Message;
  uint64_t CommSize;
  const char* Violation;
};

const Bytes kGoodSetAttributes = test::LockBoxMessage(4, test::kScriptTableLockBoxGuidBytes, {1});

Bytes Patched(Bytes B, size_t At, uint8_t Value) {
  B[At] = Value;
  return B;
}

class MalformedLockBoxMessageTest : public test::NotebookTest, public ::testing::WithParamInterface<BadMessageCase> {};

TEST_P(MalformedLockBoxMessageTest, IsAViolation) {
  const BadMessageCase& C = GetParam();
  Create(sim::DefaultBoard());
  Bytes Message = C.Message;
  Message.resize(C.CommSize, 0);  // the buffer holds the size the caller claims
  UINTN Size = C.CommSize;
  EFI_SMM_COMMUNICATION_PROTOCOL* Smm = N().GetSmmCommunication().Protocol();
  IgnoreStatus(Smm->Communicate(Smm, Message.data(), &Size));
  EXPECT_THAT(N().GetViolations().List(), ElementsAre(HasSubstr(C.Violation)));
  if (std::string(C.Name) != "ForAnotherHandler") {
    EXPECT_EQ(Bytes(Message.begin() + 32, Message.begin() + 40), Le(EFI_INVALID_PARAMETER.Value, 8));
  }
  N().GetViolations().Clear();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedLockBoxMessageTest,
    ::testing::Values(
        BadMessageCase{"BodyLengthDiffers", Patched(kGoodSetAttributes, 28, 48), 64, "body length"},
        BadMessageCase{"SizeDiffers", kGoodSetAttributes, 72, "in a buffer of"},
        BadMessageCase{"WrongLengthForTheFunction", Patched(kGoodSetAttributes, 24, 1), 64, "Save message of length"},
        BadMessageCase{"StatusNotAllOnes", Patched(kGoodSetAttributes, 32, 0), 64, "status field"},
        BadMessageCase{"UnknownFunction", Patched(kGoodSetAttributes, 24, 9), 64, "unknown function code"},
        BadMessageCase{"ForAnotherHandler", Patched(kGoodSetAttributes, 0, 0), 64, "which this platform lacks"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The chosen length replaces the saved one in the answer of the next
// restore of that lock box; the data is restored as always, and a restore
// of another lock box, or the one after, reports the saved length.
TEST(LockBoxKeeperTest, ReportsAChosenLengthAtTheNextRestoreOfThatBoxOnly) {
  sim::Notebook N(sim::DefaultBoard());
  test::AttachDriver(N);
  constexpr EFI_GUID kOther = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  uint8_t Saved[16], Into[16] = {};
  for (size_t i = 0; i < sizeof(Saved); ++i) Saved[i] = static_cast<uint8_t>(0xA0 + i);
  ASSERT_EQ(LockBoxSave(&kScriptTableLockBoxGuid, test::AddressOf(Saved), sizeof(Saved)), EFI_SUCCESS);
  ASSERT_EQ(LockBoxSave(&kOther, test::AddressOf(Saved), sizeof(Saved)), EFI_SUCCESS);
  N.GetSmmCommunication().Keeper().ReportLengthAtNextRestore(kScriptTableLockBoxGuid, 5);

  UINT64 Lengths[3] = {sizeof(Into), sizeof(Into), sizeof(Into)};
  EXPECT_EQ(LockBoxRestore(&kOther, test::AddressOf(Into), &Lengths[0]), EFI_SUCCESS);
  EXPECT_EQ(LockBoxRestore(&kScriptTableLockBoxGuid, test::AddressOf(Into), &Lengths[1]), EFI_SUCCESS);
  EXPECT_EQ(Bytes(Into, Into + sizeof(Into)), Bytes(Saved, Saved + sizeof(Saved)));
  EXPECT_EQ(LockBoxRestore(&kScriptTableLockBoxGuid, test::AddressOf(Into), &Lengths[2]), EFI_SUCCESS);
  EXPECT_THAT(Lengths, ElementsAre(16u, 5u, 16u));
  EXPECT_THAT(N.GetTrace().Filter({"LockBoxKeeper.Restore"}),
              ElementsAre(EndsWith("-> EFI_SUCCESS"), EndsWith("-> EFI_SUCCESS, reports length 5h"),
                          EndsWith("-> EFI_SUCCESS")));
  N.CheckEndOfBoot();
  EXPECT_THAT(N.GetViolations().List(), ::testing::IsEmpty());
}

}  // namespace
