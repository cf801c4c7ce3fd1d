// The simulated lock-box keeper holds the driver to the wire format: a
// message that breaks it is answered with EFI_INVALID_PARAMETER and reported.
#include "s3/lock_box_client.h"
#include "tests/notebook_fixture.h"
#include "tests/s3/s3_test_support.h"

namespace {

using ::testing::ElementsAre;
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

}  // namespace
