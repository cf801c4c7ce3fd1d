// The variable store refuses what firmware refuses, changing nothing, and a
// reset keeps only what is non-volatile: a driver that relies on more fails
// here before it fails on a notebook.
#include "sim/variable_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "sim/notebook.h"
#include "sim/uefi_text.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Bytes = std::vector<uint8_t>;

// Drives sim::VariableStore directly through Get, Set and Put, then through the runtime services
// of a sim::Notebook. The direct tests are tables of cases, each run on a fresh store or on one
// that the case must leave alone, and compare status, contents, recorded writes and violations.
// Refusals come in two kinds: those a correct caller may meet, which only return a status, and
// misuse, which is also recorded in the sim::Violations given to the store. The last tests follow
// the variables into the board for the next boot and a misuse into the trace.
constexpr EFI_GUID kVendor = {0x5A17E0C3, 0x1D2B, 0x4C6E, {0x9F, 0x80, 0x71, 0x62, 0x53, 0x44, 0x35, 0x26}};
// The three attributes the store keeps are the bits 1, 2 and 4, so all of them together read 07h.
constexpr uint32_t kNv = EFI_VARIABLE_NON_VOLATILE;
constexpr uint32_t kBs = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr uint32_t kRt = EFI_VARIABLE_RUNTIME_ACCESS;
// Set answers this attribute and the next with EFI_UNSUPPORTED, and Put reports a board variable
// that has either.
constexpr uint32_t kAppendWrite = 0x40;
constexpr uint32_t kTimeBasedAuthenticatedWrite = 0x20;

// Two variables as the platform left them: "Stored" (07h) and "Locked" (03h),
// which the platform's variable policy write-protects.
class VariableStoreTest : public ::testing::Test {
 protected:
  // Put places variables without going through Set, so they do not count as writes. The protection
  // comes after it, as it is applied to a variable already there.
  VariableStoreTest() {
    store_.Put(u"Stored", kVendor, kNv | kBs | kRt, {1, 2, 3});
    store_.Put(u"Locked", kVendor, kNv | kBs, {9});
    store_.WriteProtect(u"Locked", kVendor);
  }
  // Name: attributes and data of every variable.
  std::map<std::u16string, std::pair<uint32_t, Bytes>> Contents() const {
    std::map<std::u16string, std::pair<uint32_t, Bytes>> Out;
    // Only the name half of the key is kept. That is enough while every variable here has the same
    // vendor; two vendors with one name would fall together.
    for (const auto& [Key, V] : store_.All()) Out[Key.first] = {V.Attributes, V.Data};
    return Out;
  }
  // Declared before the store, which is constructed with it.
  sim::Violations violations_;
  sim::VariableStore store_{violations_};
};

// GetVariable: a buffer smaller than the data gets nothing, EFI_BUFFER_TOO_SMALL
// and the size needed (with the attributes); one at least as large gets the
// data and its size, and no byte after it changes.
TEST_F(VariableStoreTest, GetVariableSizeRules) {
  const struct {
    const char* Case;
    const char16_t* Name;
    // Passes a null pointer for the size; DataSize and DataSizeAfter then play no part.
    bool NullDataSize;
    UINTN DataSize;
    bool NullData;
    EFI_STATUS Status;
    UINTN DataSizeAfter;
    Bytes BufferAfter;  // of 5 bytes, filled with EEh before the call
    // 07h when the call reports the attributes, or AAh, the value set before the call, when it
    // must leave them untouched.
    uint32_t AttributesAfter;
  } kCases[] = {
      {"size learned", u"Stored", false, 0, true, EFI_BUFFER_TOO_SMALL, 3, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 7},
      {"one byte short", u"Stored", false, 2, false, EFI_BUFFER_TOO_SMALL, 3, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 7},
      {"exact", u"Stored", false, 3, false, EFI_SUCCESS, 3, {1, 2, 3, 0xEE, 0xEE}, 7},
      {"larger", u"Stored", false, 5, false, EFI_SUCCESS, 3, {1, 2, 3, 0xEE, 0xEE}, 7},
      {"large enough without a buffer", u"Stored", false, 3, true, EFI_INVALID_PARAMETER, 3,
       {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 0xAA},
      {"no size", u"Stored", true, 0, false, EFI_INVALID_PARAMETER, 0, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 0xAA},
      {"missing", u"Missing", false, 5, false, EFI_NOT_FOUND, 5, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 0xAA},
      {"empty name", u"", false, 5, false, EFI_INVALID_PARAMETER, 5, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 0xAA},
  };
  for (const auto& C : kCases) {
    // Longer than the three stored bytes, so a write past the end of the data would show in the
    // last two.
    Bytes Buffer(5, 0xEE);
    UINTN DataSize = C.DataSize;
    UINT32 Attributes = 0xAA;
    EXPECT_EQ(store_.Get(C.Name, &kVendor, &Attributes, C.NullDataSize ? nullptr : &DataSize,
                         C.NullData ? nullptr : Buffer.data()),
              C.Status)
        << C.Case;
    if (!C.NullDataSize) EXPECT_EQ(DataSize, C.DataSizeAfter) << C.Case;
    EXPECT_EQ(Buffer, C.BufferAfter) << C.Case;
    EXPECT_EQ(Attributes, C.AttributesAfter) << C.Case;
  }
  UINTN DataSize = 3;
  Bytes Buffer(3);
  // The attributes are optional: a null pointer for them does not make the call fail.
  EXPECT_EQ(store_.Get(u"Stored", &kVendor, nullptr, &DataSize, Buffer.data()), EFI_SUCCESS);
  // Even the refused reads above are no misuse.
  EXPECT_TRUE(violations_.Empty());
}

// A SetVariable refused leaves every variable as it was and records no write;
// one no correct caller makes is a violation as well.
struct SetVariableCase {
  const char* Case;
  const char16_t* Name;
  uint32_t Attributes;
  UINTN DataSize;
  // Passes a null data pointer whatever DataSize says.
  bool NullData;
  EFI_STATUS Status;
  // What becomes of the named variable; it decides both the expected contents and whether a write
  // is recorded.
  enum Effect { kUnchanged, kDeleted, kRewritten, kCreated } Result;
  const char* Violation;  // nullptr: none
};

constexpr auto kUnchanged = SetVariableCase::kUnchanged;
constexpr auto kDeleted = SetVariableCase::kDeleted;
constexpr auto kRewritten = SetVariableCase::kRewritten;
constexpr auto kCreated = SetVariableCase::kCreated;
// Several refusals could apply to one call, and the cases fix which wins. A locked variable given
// other attributes yields EFI_INVALID_PARAMETER, not EFI_WRITE_PROTECTED. Attributes without any
// access delete even when data is passed, as with attributes 0 and two bytes, but non-volatile
// alone with two bytes is misuse. Size 0 deletes only with the variable's own attributes or with
// no access attribute: 07h, 0 and 01h succeed on "Stored", 03h does not.
const SetVariableCase kSetVariableCases[] = {
    {"rewrite with its own attributes", u"Stored", kNv | kBs | kRt, 2, false, EFI_SUCCESS, kRewritten, nullptr},
    {"rewrite with other attributes", u"Stored", kNv | kBs, 2, false, EFI_INVALID_PARAMETER, kUnchanged, nullptr},
    {"rewrite as volatile", u"Stored", kBs | kRt, 2, false, EFI_INVALID_PARAMETER, kUnchanged, nullptr},
    {"size 0 with its own attributes", u"Stored", kNv | kBs | kRt, 0, true, EFI_SUCCESS, kDeleted, nullptr},
    {"size 0 with attributes 0", u"Stored", 0, 0, true, EFI_SUCCESS, kDeleted, nullptr},
    {"size 0 with other attributes", u"Stored", kNv | kBs, 0, true, EFI_INVALID_PARAMETER, kUnchanged, nullptr},
    {"size 0, non-volatile without access", u"Stored", kNv, 0, true, EFI_SUCCESS, kDeleted, nullptr},
    {"data with attributes 0", u"Stored", 0, 2, false, EFI_SUCCESS, kDeleted, nullptr},
    {"data, non-volatile without access", u"Stored", kNv, 2, false, EFI_INVALID_PARAMETER, kUnchanged,
     "non-volatile with data but no access attributes"},
    {"runtime without boot services access", u"Stored", kNv | kRt, 2, false, EFI_INVALID_PARAMETER, kUnchanged,
     "runtime access but no boot services access"},
    {"size 0, runtime without boot services access", u"Stored", kRt, 0, true, EFI_INVALID_PARAMETER, kUnchanged,
     "runtime access but no boot services access"},
    {"append write", u"Stored", kNv | kBs | kRt | kAppendWrite, 2, false, EFI_UNSUPPORTED, kUnchanged, nullptr},
    {"time-based authenticated write", u"Stored", kNv | kBs | kRt | kTimeBasedAuthenticatedWrite, 2, false,
     EFI_UNSUPPORTED, kUnchanged, nullptr},
    {"no data for its size", u"Stored", kNv | kBs | kRt, 2, true, EFI_INVALID_PARAMETER, kUnchanged,
     "of 2h bytes without data"},
    {"locked, its own attributes", u"Locked", kNv | kBs, 2, false, EFI_WRITE_PROTECTED, kUnchanged, nullptr},
    {"locked, deleted", u"Locked", 0, 0, true, EFI_WRITE_PROTECTED, kUnchanged, nullptr},
    {"locked, other attributes", u"Locked", kBs, 2, false, EFI_INVALID_PARAMETER, kUnchanged, nullptr},
    {"new, volatile", u"New", kBs, 2, false, EFI_SUCCESS, kCreated, nullptr},
    {"new, non-volatile without access", u"New", kNv, 2, false, EFI_INVALID_PARAMETER, kUnchanged,
     "non-volatile with data but no access attributes"},
    {"new, deleted", u"New", kNv | kBs, 0, true, EFI_NOT_FOUND, kUnchanged, nullptr},
    {"empty name", u"", kNv | kBs, 2, false, EFI_INVALID_PARAMETER, kUnchanged, "without a name"},
};

class SetVariableTest : public VariableStoreTest, public ::testing::WithParamInterface<SetVariableCase> {};

// Builds the expected contents from a snapshot taken before the call, so a change to any variable,
// not just the named one, fails the case.
TEST_P(SetVariableTest, RefusedChangesNothingAndMisuseIsAViolation) {
  const Bytes Data = {0x55, 0x66};
  const SetVariableCase& C = GetParam();
  const auto Before = Contents();

  EXPECT_EQ(store_.Set(C.Name, &kVendor, C.Attributes, C.DataSize, C.NullData ? nullptr : Data.data()), C.Status);

  auto Expected = Before;
  if (C.Result == kDeleted) Expected.erase(C.Name);
  // A rewrite replaces the data as a whole: "Stored" goes from three bytes to these two.
  if (C.Result == kRewritten || C.Result == kCreated) Expected[C.Name] = {C.Attributes, Data};
  EXPECT_EQ(Contents(), Expected);
  // A deletion counts as a write just as a rewrite or a creation does.
  EXPECT_EQ(store_.Writes().size(), C.Result == kUnchanged ? 0u : 1u);
  if (C.Violation == nullptr) {
    EXPECT_THAT(violations_.List(), IsEmpty());
  } else {
    EXPECT_THAT(violations_.List(), ElementsAre(HasSubstr(C.Violation)));
  }
}

// Test names may hold only letters and digits here, so each case text is joined in capitalised
// words: "size 0, non-volatile without access" becomes Size0NonVolatileWithoutAccess. Two texts
// that differ only in punctuation or in the case of a word's first letter would clash.
INSTANTIATE_TEST_SUITE_P(Cases, SetVariableTest, ::testing::ValuesIn(kSetVariableCases), [](const auto& Info) {
  std::string Name;
  bool WordStart = true;
  for (const char* C = Info.param.Case; *C != 0; ++C) {
    // std::isalnum and std::toupper are undefined for negative values, which a plain char can
    // have.
    const unsigned char Letter = static_cast<unsigned char>(*C);
    if (!std::isalnum(Letter)) {
      WordStart = true;
    } else {
      Name += static_cast<char>(WordStart ? std::toupper(Letter) : Letter);
      WordStart = false;
    }
  }
  return Name;
});

// A board can only hold what SetVariable would have stored: data with boot
// services access, and no attribute this store does not keep.
TEST(VariableStorePutTest, BoardVariablesSetVariableWouldNotStoreAreReported) {
  const struct {
    uint32_t Attributes;
    size_t Size;
    bool Reported;
  } kCases[] = {
      // storable
      {kBs, 1, false},
      {kNv | kBs, 1, false},
      {kBs | kRt, 1, false},
      {kNv | kBs | kRt, 1, false},
      // not
      {0, 1, true},
      {kNv, 1, true},
      {kNv | kRt, 1, true},
      {kRt, 1, true},
      {kNv | kBs | kRt, 0, true},
      {kNv | kBs | kRt | kAppendWrite, 1, true},
      {kNv | kBs | kRt | kTimeBasedAuthenticatedWrite, 1, true},
  };
  for (const auto& C : kCases) {
    sim::Violations Out;
    // A new store and list for each case, so one report cannot be taken for another's.
    sim::VariableStore Store{Out};
    Store.Put(u"Board", kVendor, C.Attributes, Bytes(C.Size, 0x11));
    if (C.Reported) {
      EXPECT_THAT(Out.List(), ElementsAre("board: variable \"Board\" with attributes " + sim::Hex(C.Attributes) +
                                          " and " + std::to_string(C.Size) +
                                          " bytes, which SetVariable stores for no variable"));
    } else {
      EXPECT_THAT(Out.List(), IsEmpty()) << sim::Hex(C.Attributes);
    }
  }
}

// A reset loses the volatile variables, those of the board and those of the
// boot alike; the non-volatile ones keep their data, their attributes and
// the platform's write protection.
TEST(NextBootTest, KeepsOnlyTheNonVolatileVariables) {
  sim::Board B;
  // The trailing true marks "Kept" as write-protected; the other variable leaves that at its
  // default.
  B.Variables = {{u"Volatile", kVendor, kBs | kRt, {1}}, {u"Kept", kVendor, kNv | kBs, {2}, true}};
  B.Cmos[0x72] = 0x13;
  // Lives outside the block, so it is examined after the notebook it came from is destroyed.
  sim::Board Next;
  {
    sim::Notebook N(B);
    EFI_RUNTIME_SERVICES* RT = N.SystemTable()->RuntimeServices;
    const uint8_t Data[] = {3, 4};
    // Boot services access alone makes a valid variable, but a volatile one, which must be missing
    // from the next board.
    EXPECT_EQ(RT->SetVariable(u"BootVolatile", &kVendor, kBs, 2, Data), EFI_SUCCESS);
    EXPECT_EQ(RT->SetVariable(u"BootNonVolatile", &kVendor, kNv | kBs | kRt, 2, Data), EFI_SUCCESS);
    // Ordered by name, so the variable written during the boot comes before the one from the
    // board.
    EXPECT_THAT(N.GetVariables().NonVolatile(),
                ElementsAre(::testing::Key(sim::VariableStore::Key{u"BootNonVolatile", sim::GuidText(kVendor)}),
                            ::testing::Key(sim::VariableStore::Key{u"Kept", sim::GuidText(kVendor)})));
    Next = N.NextBoot();
    EXPECT_TRUE(N.GetViolations().Empty());
  }
  ASSERT_EQ(Next.Variables.size(), 2u);
  EXPECT_EQ(Next.Variables[0].Name, u"BootNonVolatile");
  EXPECT_EQ(Next.Variables[0].Attributes, kNv | kBs | kRt);
  EXPECT_EQ(Next.Variables[0].Data, Bytes({3, 4}));
  // Only the platform's own variable carries protection over; one written during the boot gains
  // none.
  EXPECT_FALSE(Next.Variables[0].WriteProtected);
  EXPECT_EQ(Next.Variables[1].Name, u"Kept");
  EXPECT_EQ(Next.Variables[1].Attributes, kNv | kBs);
  EXPECT_EQ(Next.Variables[1].Data, Bytes({2}));
  EXPECT_TRUE(Next.Variables[1].WriteProtected);
  // The CMOS contents pass to the next boot together with the variables.
  EXPECT_EQ(Next.Cmos.at(0x72), 0x13);
}

// Through the runtime services table a misuse is traced with the status the
// firmware returns and left as a violation for the end-of-boot checks.
TEST(RuntimeSetVariableTest, MisuseIsTracedAndLeftAsAViolation) {
  sim::Board B;
  B.Variables = {{u"Stored", kVendor, kNv | kBs | kRt, {1, 2, 3}}};
  sim::Notebook N(B);
  const uint8_t Data[] = {5};
  // Non-volatile and runtime access give 05h, which the trace below shows as 5h, followed by the
  // size 1h.
  EXPECT_EQ(N.SystemTable()->RuntimeServices->SetVariable(u"Stored", &kVendor, kNv | kRt, 1, Data),
            EFI_INVALID_PARAMETER);
  // The whole trace, so setting up the board's variable must not appear in it as a call.
  EXPECT_THAT(N.GetTrace().Entries(),
              ElementsAre("RT.SetVariable(\"Stored\", 5A17E0C3-1D2B-4C6E-9F80-716253443526, 5h, 1h) -> "
                          "EFI_INVALID_PARAMETER"));
  EXPECT_THAT(N.GetViolations().List(),
              ElementsAre("SetVariable of \"Stored\" with runtime access but no boot services access"));
  // The refused call left the three bytes from the board in place.
  EXPECT_EQ(N.GetVariables().Find(u"Stored", kVendor)->Data, Bytes({1, 2, 3}));
}

}  // namespace
