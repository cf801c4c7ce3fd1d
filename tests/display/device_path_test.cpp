// The device path routines: what counts as valid, within which bound, and
// the copies and merges built from valid paths.
#include "display/device_path.h"

#include <cstring>

#include "core/module_globals.h"
#include "sim/driver_state.h"
#include "tests/device_path_bytes.h"
#include "tests/notebook_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::Bytes;
using test::Join;
using test::kEndEntire;
using test::kEndInstance;
using test::kPciRoot0;
using test::PciNode;

// Builds device paths as plain byte strings and hands them to the routines as typed pointers into
// the same memory, so the bytes must outlive the call. Validity, size and equality are tested on
// such bytes alone, without a notebook. Copies and merges need the pool fixture, which puts the
// simulated boot services into gModule; the tests then compare the returned pool memory byte for
// byte and check the recorded allocations.
const EFI_DEVICE_PATH_PROTOCOL* AsPath(const Bytes& B) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(B.data());
}

// Size is taken on trust and must not exceed the allocation. The result is a copy, so it remains
// usable after the path is freed.
Bytes PoolBytes(const EFI_DEVICE_PATH_PROTOCOL* Path, size_t Size) {
  const auto* At = reinterpret_cast<const uint8_t*>(Path);
  return Bytes(At, At + Size);
}

// A Size other than 0 is compared exactly in unbounded cases; in bounded ones it just says that
// the path is valid.
struct ValidityCase {
  const char* Name;
  Bytes Path;
  size_t MaxSize;  // 0: unbounded
  size_t Size;     // 0: invalid
};

class DevicePathValidityTest : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(DevicePathValidityTest, SizeAndValidityAgree) {
  const ValidityCase& C = GetParam();
  // Whatever follows the bytes of the case would end a path that overran them.
  Bytes Buffer = Join({C.Path, kEndEntire});
  // Since 0 stands for no bound in the table, a real bound of zero bytes cannot be expressed as a
  // case.
  const size_t Bound = C.MaxSize == 0 ? kUnboundedDevicePath : C.MaxSize;
  EXPECT_EQ(DevicePathIsValid(AsPath(Buffer), Bound), C.Size != 0 ? TRUE : FALSE);
  // DevicePathSize takes no bound, so in a bounded case it could walk on into the appended end
  // node: for EndNodePastTheBound it would find 6 + 4 = 10 bytes, not 0.
  if (C.MaxSize == 0) EXPECT_EQ(DevicePathSize(AsPath(Buffer)), C.Size);
}

// Sizes include the end node and run across instances: a PCI node takes 6 bytes and either end
// node 4, so TwoInstances is 6 + 4 + 6 + 4 = 20. The bounds fall at different places: 9 cuts the
// end node, 8 lies inside the 12-byte root node after its header, and 2 is too short for a 4-byte
// header.
INSTANTIATE_TEST_SUITE_P(
    Paths, DevicePathValidityTest,
    ::testing::Values(
        ValidityCase{"EndNodeAlone", kEndEntire, 0, 4},
        ValidityCase{"PciRootAndPci", Join({kPciRoot0, PciNode(2, 0), kEndEntire}), 0, 22},
        ValidityCase{"TwoInstances", Join({PciNode(2, 0), kEndInstance, PciNode(1, 0), kEndEntire}), 0, 20},
        ValidityCase{"OtherEndSubtypeIsAnOrdinaryNode", Join({{0x7F, 0x02, 0x04, 0x00}, kEndEntire}), 0, 8},
        ValidityCase{"NodeShorterThanItsHeader", Join({{0x01, 0x01, 0x03, 0x00}, kEndEntire}), 0, 0},
        ValidityCase{"NodeOfLengthZero", Join({{0x01, 0x01, 0x00, 0x00}, kEndEntire}), 0, 0},
        ValidityCase{"EndNodeLongerThanItsHeader", {0x7F, 0xFF, 0x06, 0x00, 0x00, 0x00}, 0, 0},
        ValidityCase{"EndOfInstanceLongerThanItsHeader",
                     Join({PciNode(2, 0), {0x7F, 0x01, 0x06, 0x00, 0x00, 0x00}, kEndEntire}), 0, 0},
        ValidityCase{"WithinItsBound", Join({PciNode(2, 0), kEndEntire}), 10, 10},
        // The end node lies right behind the bound: reading it would be a
        // read past the stored value.
        ValidityCase{"EndNodePastTheBound", PciNode(2, 0), 6, 0},
        ValidityCase{"EndNodeCutByTheBound", Join({PciNode(2, 0), kEndEntire}), 9, 0},
        ValidityCase{"NodeRunningPastTheBound", Join({kPciRoot0, kEndEntire}), 8, 0},
        ValidityCase{"HeaderCutByTheBound", Join({PciNode(2, 0), kEndEntire}), 2, 0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(DevicePathTest, NullPathIsInvalidAndHasNoSize) {
  EXPECT_EQ(DevicePathIsValid(nullptr), FALSE);
  EXPECT_EQ(DevicePathSize(nullptr), 0u);
  // Equality requires two paths, so a pair of null pointers does not count as equal.
  EXPECT_EQ(DevicePathsEqual(nullptr, nullptr), FALSE);
}

// Longer shares its first 18 bytes with A and differs where A ends; OtherDevice has the same size
// as A and differs in content.
TEST(DevicePathTest, PathsAreEqualOnlyOverTheirWholeSize) {
  const Bytes A = Join({kPciRoot0, PciNode(2, 0), kEndEntire});
  const Bytes Longer = Join({kPciRoot0, PciNode(2, 0), test::AcpiAdrNode(0x80010160), kEndEntire});
  const Bytes OtherDevice = Join({kPciRoot0, PciNode(1, 0), kEndEntire});
  // The second operand is a separate copy, so the match must come from the bytes and not from
  // equal pointers.
  EXPECT_EQ(DevicePathsEqual(AsPath(A), AsPath(Bytes(A))), TRUE);
  EXPECT_EQ(DevicePathsEqual(AsPath(A), AsPath(Longer)), FALSE);
  EXPECT_EQ(DevicePathsEqual(AsPath(A), AsPath(OtherDevice)), FALSE);
}

// Copies and merges allocate boot services pool through the notebook.
class DevicePathPoolTest : public test::NotebookTest {
 protected:
  void SetUp() override {
    Create(sim::DefaultBoard());
    sim::ResetDriverState();
    gModule.BootServices = N().SystemTable()->BootServices;
  }
  void Free(EFI_DEVICE_PATH_PROTOCOL* Path) { IgnoreStatus(gModule.BootServices->FreePool(Path)); }
};

TEST_F(DevicePathPoolTest, AppendTurnsTheEndNodeIntoAnInstanceEnd) {
  const Bytes Stored = Join({kPciRoot0, PciNode(2, 0), kEndInstance, kPciRoot0, PciNode(1, 0), kEndEntire});
  const Bytes Instance = test::kPegPanelPath;
  EFI_DEVICE_PATH_PROTOCOL* Merged = AppendPathInstance(AsPath(Stored), AsPath(Instance));
  ASSERT_NE(Merged, nullptr);
  // The end node of the stored path and the instance end replacing it are both 4 bytes, so the
  // merged size is the plain sum: 44 + 36 = 80, or 50h. The instance brings its own end node,
  // which closes the whole path.
  EXPECT_EQ(PoolBytes(Merged, Stored.size() + Instance.size()),
            Join({kPciRoot0, PciNode(2, 0), kEndInstance, kPciRoot0, PciNode(1, 0), kEndInstance, Instance}));
  EXPECT_THAT(Calls({"BS.AllocatePool"}), ElementsAre("BS.AllocatePool(EfiBootServicesData, 50h) -> EFI_SUCCESS"));
  Free(Merged);
}

// A null first path means that nothing is stored yet, unlike a null instance, which is refused.
TEST_F(DevicePathPoolTest, AppendToNothingIsACopyOfTheInstance) {
  EFI_DEVICE_PATH_PROTOCOL* Copy = AppendPathInstance(nullptr, AsPath(test::kIgdPanelPath));
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(PoolBytes(Copy, test::kIgdPanelPath.size()), test::kIgdPanelPath);
  Free(Copy);
}

TEST_F(DevicePathPoolTest, InvalidPathsAreNeitherCopiedNorMerged) {
  // The first node claims a length of 2, less than its own 4-byte header, although a well-formed
  // end node follows.
  const Bytes Broken = {0x01, 0x01, 0x02, 0x00, 0x7F, 0xFF, 0x04, 0x00};
  const Bytes Good = test::kIgdPath;
  EXPECT_EQ(CopyDevicePath(AsPath(Broken)), nullptr);
  EXPECT_EQ(AppendPathInstance(AsPath(Broken), AsPath(Good)), nullptr);
  EXPECT_EQ(AppendPathInstance(AsPath(Good), AsPath(Broken)), nullptr);
  EXPECT_EQ(AppendPathInstance(AsPath(Good), nullptr), nullptr);
  EXPECT_EQ(AppendPathInstance(nullptr, nullptr), nullptr);
  // Both inputs are checked before any memory is requested, so a refusal leaves nothing to free.
  EXPECT_THAT(Calls({"BS.AllocatePool"}), IsEmpty());
}

TEST_F(DevicePathPoolTest, ExhaustedPoolGivesNoCopyAndNoMerge) {
  // Every allocation fails from the first one on, so no call here can return a buffer.
  N().GetFaults().FailFrom("BS.AllocatePool", 1, EFI_OUT_OF_RESOURCES.Value);
  EXPECT_EQ(CopyDevicePath(AsPath(test::kIgdPath)), nullptr);
  EXPECT_EQ(AppendPathInstance(AsPath(test::kIgdPath), AsPath(test::kPegPath)), nullptr);
  EXPECT_EQ(AppendPathInstance(nullptr, AsPath(test::kPegPath)), nullptr);
  // Three calls make three attempts: a merge asks for its whole result at once and does not try
  // again after a failure.
  EXPECT_EQ(Calls({"BS.AllocatePool"}).size(), 3u);
}

}  // namespace
