// The lock box client: the four messages byte for byte, the parameter
// checks, SMM communication looked up at every call, and what the caller
// receives when SMM communication, the keeper or the keeper's answer fails.
#include <cstring>

#include "s3/boot_script_format.h"
#include "s3/lock_box_client.h"
#include "tests/notebook_fixture.h"
#include "tests/s3/s3_test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using sim::Board;
using sim::DefaultBoard;
using test::Bytes;
using test::Cat;
using test::Fill;
using test::Le;

constexpr EFI_GUID kTestBoxGuid = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
const Bytes kTestBoxGuidBytes = {0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD,
                                 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
constexpr EFI_STATUS kUnanswered{0xFFFFFFFFFFFFFFFFull};

class LockBoxClientTest : public test::NotebookTest {
 protected:
  // Only the lock box client runs: no other part of the driver sends or
  // looks up anything.
  void Start(const Board& B) {
    Create(B);
    test::AttachDriver(N());
  }

  // Pool the keeper may read and write, filled with a pattern.
  uint64_t Buffer(size_t Size, uint8_t First) {
    void* At = nullptr;
    EXPECT_EQ(N().GetMemory().AllocatePool(EfiBootServicesData, Size, &At), EFI_SUCCESS);
    for (size_t i = 0; i < Size; ++i) static_cast<uint8_t*>(At)[i] = static_cast<uint8_t>(First + i);
    pools_.push_back(At);
    return test::AddressOf(At);
  }

  void TearDown() override {
    if (notebook_ != nullptr) {
      for (void* At : pools_) IgnoreStatus(N().GetMemory().FreePool(At));
    }
    test::NotebookTest::TearDown();
  }

  const sim::LockBox* Box(const EFI_GUID& Guid) { return N().GetSmmCommunication().Keeper().Find(Guid); }
  const sim::SmmMessage& LastMessage() { return N().GetSmmCommunication().Messages().back(); }

  std::vector<void*> pools_;
};

// 8 bytes at X under ScriptBaseLockBoxGuid: 72 bytes on the wire.
TEST_F(LockBoxClientTest, SaveSendsSeventyTwoBytes) {
  Start(DefaultBoard());
  const uint64_t X = Buffer(8, 0x10);
  EXPECT_EQ(LockBoxSave(&kScriptBaseLockBoxGuid, X, 8), EFI_SUCCESS);

  const Bytes Expected = Cat({{0xBD, 0xFE, 0x3C, 0x2A, 0xE8, 0x27, 0x0A, 0x4D, 0x8B, 0x79, 0xD6, 0x88, 0xC2, 0xA3, 0xE1,
                               0xC0},
                              {0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                              {0x01, 0x00, 0x00, 0x00},
                              {0x30, 0x00, 0x00, 0x00},
                              Fill(0xFF, 8),
                              {0x4A, 0xAB, 0x10, 0x18, 0x14, 0x23, 0xF6, 0x4D, 0x81, 0xEB, 0x67, 0xC6, 0xEC, 0x05, 0x85,
                               0x91},
                              Le(X, 8),
                              {0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}});
  ASSERT_EQ(N().GetSmmCommunication().Messages().size(), 1u);
  EXPECT_THAT(LastMessage().Sent, ElementsAreArray(Expected));
  EXPECT_EQ(LastMessage().CommSize, 72u);
  EXPECT_THAT(ServiceCalls(), ElementsAre("BS.LocateProtocol(EFI_SMM_COMMUNICATION_PROTOCOL) -> EFI_SUCCESS",
                                          "SmmCommunication.Communicate(LockBoxHandlerGuid, 48h) -> EFI_SUCCESS"));
  ASSERT_NE(Box(kScriptBaseLockBoxGuid), nullptr);
  EXPECT_EQ(Box(kScriptBaseLockBoxGuid)->Data, test::MemoryAt(X, 8));
  EXPECT_EQ(Box(kScriptBaseLockBoxGuid)->SavedFrom, X);
}

// Set attributes: 64 bytes with attributes 1, also for a box whose save was
// rejected; the keeper's answer is what the caller receives.
TEST_F(LockBoxClientTest, SetAttributesSendsSixtyFourBytesAndReturnsTheKeepersAnswer) {
  Start(DefaultBoard());
  EXPECT_EQ(LockBoxSave(&kTestBoxGuid, 0, 8), EFI_INVALID_PARAMETER);
  EXPECT_EQ(LockBoxSetAttributes(&kTestBoxGuid), EFI_NOT_FOUND);
  ASSERT_EQ(N().GetSmmCommunication().Messages().size(), 1u);
  EXPECT_THAT(LastMessage().Sent,
              ElementsAreArray(Cat({test::kLockBoxHandlerGuidBytes, Le(40, 8), Le(4, 4), Le(40, 4), Fill(0xFF, 8),
                                    kTestBoxGuidBytes, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}})));
  EXPECT_EQ(LastMessage().CommSize, 64u);

  ASSERT_EQ(LockBoxSave(&kTestBoxGuid, Buffer(16, 0), 16), EFI_SUCCESS);
  EXPECT_EQ(LockBoxSetAttributes(&kTestBoxGuid), EFI_SUCCESS);
  EXPECT_EQ(Box(kTestBoxGuid)->Attributes, 1u);
}

// Update: 80 bytes, always for the table lock box; offset 0 is valid.
TEST_F(LockBoxClientTest, UpdateSendsEightyBytesForTheTableLockBox) {
  Start(DefaultBoard());
  const uint64_t Saved = Buffer(32, 0x00);
  ASSERT_EQ(LockBoxSave(&kScriptTableLockBoxGuid, Saved, 32), EFI_SUCCESS);
  const uint64_t New = Buffer(4, 0xA0);

  EXPECT_EQ(LockBoxUpdate(0, New, 4), EFI_SUCCESS);
  EXPECT_THAT(LastMessage().Sent, ElementsAreArray(Cat({test::kLockBoxHandlerGuidBytes, Le(56, 8), Le(2, 4), Le(56, 4),
                                                        Fill(0xFF, 8), test::kScriptTableLockBoxGuidBytes, Le(0, 8),
                                                        Le(New, 8), Le(4, 8)})));
  EXPECT_EQ(LastMessage().CommSize, 80u);
  EXPECT_EQ(LockBoxUpdate(30, New, 2), EFI_SUCCESS);
  EXPECT_THAT(Box(kScriptTableLockBoxGuid)->Data,
              ElementsAreArray(Cat({{0xA0, 0xA1, 0xA2, 0xA3}, test::MemoryAt(Saved + 4, 26), {0xA0, 0xA1}})));
  // Past the end of the box: the keeper refuses, and that is returned.
  EXPECT_EQ(LockBoxUpdate(30, New, 4), EFI_BUFFER_TOO_SMALL);
}

// Restore with neither buffer nor length: Buffer and Length both 0 in the
// message, and the keeper puts the data back where it came from.
TEST_F(LockBoxClientTest, RestoreInPlaceSendsZeroBufferAndLength) {
  Start(DefaultBoard());
  const uint64_t Saved = Buffer(24, 0x40);
  const Bytes Original = test::MemoryAt(Saved, 24);
  ASSERT_EQ(LockBoxSave(&kTestBoxGuid, Saved, 24), EFI_SUCCESS);
  test::PutMemory(Saved, Fill(0, 24));

  EXPECT_EQ(LockBoxRestore(&kTestBoxGuid, 0, nullptr), EFI_SUCCESS);
  EXPECT_THAT(LastMessage().Sent, ElementsAreArray(Cat({test::kLockBoxHandlerGuidBytes, Le(48, 8), Le(3, 4), Le(48, 4),
                                                        Fill(0xFF, 8), kTestBoxGuidBytes, Le(0, 8), Le(0, 8)})));
  EXPECT_EQ(LastMessage().CommSize, 72u);
  EXPECT_EQ(test::MemoryAt(Saved, 24), Original);
}

// Restore into a buffer: the message carries the caller's length, and the
// caller's variable receives whatever the keeper left in Length, even when
// the status is an error.
TEST_F(LockBoxClientTest, RestoreIntoABufferReportsTheKeepersLength) {
  Start(DefaultBoard());
  ASSERT_EQ(LockBoxSave(&kTestBoxGuid, Buffer(64, 0x80), 64), EFI_SUCCESS);
  const uint64_t Into = Buffer(64, 0x00);

  UINT64 Length = 37;
  EXPECT_EQ(LockBoxRestore(&kTestBoxGuid, Into, &Length), EFI_BUFFER_TOO_SMALL);
  EXPECT_THAT(LastMessage().Sent, ElementsAreArray(Cat({test::kLockBoxHandlerGuidBytes, Le(48, 8), Le(3, 4), Le(48, 4),
                                                        Fill(0xFF, 8), kTestBoxGuidBytes, Le(Into, 8), Le(37, 8)})));
  EXPECT_EQ(Length, 64u);

  EXPECT_EQ(LockBoxRestore(&kTestBoxGuid, Into, &Length), EFI_SUCCESS);
  EXPECT_EQ(Length, 64u);
  EXPECT_EQ(test::MemoryAt(Into, 64), Box(kTestBoxGuid)->Data);
}

// Bad arguments are refused before anything is looked up or sent.
TEST_F(LockBoxClientTest, BadArgumentsSendNothing) {
  Start(DefaultBoard());
  const uint64_t Data = Buffer(8, 0);
  UINT64 Length = 8;
  const EFI_STATUS Results[] = {
      LockBoxSave(nullptr, Data, 8),
      LockBoxSave(&kTestBoxGuid, 0, 8),
      LockBoxSave(&kTestBoxGuid, Data, 0),
      LockBoxSetAttributes(nullptr),
      LockBoxUpdate(0, 0, 8),
      LockBoxUpdate(0, Data, 0),
      LockBoxRestore(nullptr, 0, nullptr),
      LockBoxRestore(&kTestBoxGuid, Data, nullptr),
      LockBoxRestore(&kTestBoxGuid, 0, &Length),
  };
  for (const EFI_STATUS Status : Results) EXPECT_EQ(Status, EFI_INVALID_PARAMETER);
  EXPECT_THAT(ServiceCalls(), IsEmpty());
  EXPECT_EQ(Length, 8u);
}

// Without SMM communication nothing is sent; the protocol is looked up at
// every call, so one installed later is used.
TEST_F(LockBoxClientTest, WithoutSmmCommunicationEachCallReportsNotStarted) {
  Board B = DefaultBoard();
  B.SmmCommunicationPresent = false;
  Start(B);
  const uint64_t Data = Buffer(8, 0);
  UINT64 Length = 8;
  EXPECT_EQ(LockBoxSave(&kTestBoxGuid, Data, 8), EFI_NOT_STARTED);
  EXPECT_EQ(LockBoxSetAttributes(&kTestBoxGuid), EFI_NOT_STARTED);
  EXPECT_EQ(LockBoxUpdate(0, Data, 8), EFI_NOT_STARTED);
  EXPECT_EQ(LockBoxRestore(&kTestBoxGuid, Data, &Length), EFI_NOT_STARTED);
  EXPECT_EQ(Length, 8u);
  EXPECT_EQ(Calls({"BS.LocateProtocol(EFI_SMM_COMMUNICATION_PROTOCOL) -> EFI_NOT_FOUND"}).size(), 4u);
  EXPECT_THAT(N().GetSmmCommunication().Messages(), IsEmpty());

  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(N().GetProtocols().Install(&Handle, EFI_SMM_COMMUNICATION_PROTOCOL::Guid,
                                       N().GetSmmCommunication().Protocol()),
            EFI_SUCCESS);
  EXPECT_EQ(LockBoxSave(&kTestBoxGuid, Data, 8), EFI_SUCCESS);
}

// A message nobody answers keeps FFFFFFFFFFFFFFFFh in Status, and that is
// the result, whatever Communicate said; a keeper's error is passed on.
struct FailureCase {
  const char* Name;
  bool KeeperPresent;
  const char* Fault;
  EFI_STATUS Returned;
  bool Delivered;
};

class LockBoxFailureTest : public LockBoxClientTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LockBoxFailureTest, CallerReceivesTheStatusInTheMessage) {
  const FailureCase& C = GetParam();
  Board B = DefaultBoard();
  B.LockBoxKeeperPresent = C.KeeperPresent;
  Start(B);
  if (C.Fault != nullptr) N().GetFaults().FailFrom(C.Fault, 1, EFI_DEVICE_ERROR.Value);
  const uint64_t Data = Buffer(8, 0);

  EXPECT_EQ(LockBoxSave(&kTestBoxGuid, Data, 8), C.Returned);
  EXPECT_EQ(LastMessage().Delivered, C.Delivered);
  EXPECT_EQ(LockBoxSetAttributes(&kTestBoxGuid), C.Delivered ? EFI_NOT_FOUND : kUnanswered);
  EXPECT_EQ(LockBoxUpdate(0, Data, 8), C.Delivered ? EFI_NOT_FOUND : kUnanswered);
  UINT64 Length = 37;
  EXPECT_EQ(LockBoxRestore(&kTestBoxGuid, Data, &Length), C.Delivered ? EFI_NOT_FOUND : kUnanswered);
  EXPECT_EQ(Length, 37u);  // what the message held on return
  EXPECT_EQ(N().GetSmmCommunication().Keeper().Boxes().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockBoxFailureTest,
    ::testing::Values(FailureCase{"NoKeeper", false, nullptr, kUnanswered, false},
                      FailureCase{"CommunicateFails", true, "SmmCommunication.Communicate", kUnanswered, false},
                      FailureCase{"KeeperRefuses", true, "LockBoxKeeper.Save", EFI_DEVICE_ERROR, true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
