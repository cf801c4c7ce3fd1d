// The boot script decoder that tests and the report read tables with: well
// formed tables decode entry by entry, and every kind of malformed table is
// reported, not decoded into something plausible.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "s3/boot_script_format.h"
#include "sim/boot_script_decoder.h"
#include "tests/s3/s3_test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::Bytes;
using test::Cat;
using test::Le;

// Builds S3 boot script tables from byte constants, decodes them and checks the result. Cat joins
// a header, entries and a terminator, and WithTotalLength and Patched alter fields in copies, so
// the constants stay intact. Sound tables are compared entry by entry; each malformed one must
// leave a given text in Error.
const Bytes kHeader = {0xAA, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// Length 15h is 21 bytes: 2 opcode, 1 length, 4 width, 4 count, 8 address and 2 data, as width 1
// means Uint16. Cases below patch it by offset.
const Bytes kWrite = Cat({{0x02, 0x00, 0x15, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}, Le(0xE0010004, 8), {0x06, 0x00}});
const Bytes kReadWrite =
    Cat({{0x03, 0x00, 0x17, 0x02, 0x00, 0x00, 0x00}, Le(0xE0010010, 8), Le(0x00000008, 4), Le(0xFFFFFFF7, 4)});
const Bytes kTerminator = {0xFF, 0x00, 0x03};

// Stores Total little-endian at offsets 5 to 8, so the table needs at least nine bytes.
Bytes WithTotalLength(Bytes Table, uint32_t Total) {
  for (unsigned i = 0; i < 4; ++i) Table[5 + i] = (Total >> (8 * i)) & 0xFF;
  return Table;
}

sim::DecodedBootScript Decode(const Bytes& Table, uint32_t ScriptLength) {
  return sim::DecodeBootScript(Table.data(), Table.size(), ScriptLength);
}

TEST(BootScriptDecoderTest, DecodesAClosedTable) {
  // 13 + 21 + 23 gives 57 bytes in use; the terminator's 3 bytes count only towards TotalLength,
  // 60.
  const Bytes Table = WithTotalLength(Cat({kHeader, kWrite, kReadWrite, kTerminator}), 60);
  const sim::DecodedBootScript Script = Decode(Table, 57);
  EXPECT_EQ(Script.Error, "");
  EXPECT_TRUE(Script.Terminated);
  EXPECT_EQ(Script.TotalLength, 60u);
  EXPECT_THAT(Script.Entries, ElementsAre(sim::MemWrite(EfiBootScriptWidthUint16, 0xE0010004, 0x0006),
                                          sim::MemReadWrite(EfiBootScriptWidthUint32, 0xE0010010, 8, 0xFFFFFFF7)));
  EXPECT_EQ(sim::Describe(Script.Entries[1]), "MemReadWrite Uint32 E0010010h |= 8h &= FFFFFFF7h");
  // Only the data differs, so the comparison must look at it.
  EXPECT_NE(Script.Entries[0], sim::MemWrite(EfiBootScriptWidthUint16, 0xE0010004, 0x0007));
}

TEST(BootScriptDecoderTest, AnOpenTableHasNoTerminatorToFind) {
  // TotalLength stays 0 and 34 ends right after the write, so the AFh bytes behind it are not
  // decoded.
  const sim::DecodedBootScript Script = Decode(Cat({kHeader, kWrite, Bytes(3, 0xAF)}), 34);
  EXPECT_EQ(Script.Error, "");
  EXPECT_FALSE(Script.Terminated);
  EXPECT_EQ(Script.Entries.size(), 1u);
}

struct MalformedCase {
  const char* Name;
  Bytes Table;
  uint32_t ScriptLength;
  const char* Error;
};

class MalformedTableTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedTableTest, IsReported) {
  const MalformedCase& C = GetParam();
  EXPECT_THAT(Decode(C.Table, C.ScriptLength).Error, HasSubstr(C.Error));
}

Bytes Patched(Bytes B, size_t At, uint8_t Value) {
  B[At] = Value;
  return B;
}

// The numbers isolate one error at a time. The extra byte lets an entry of length 16h fit within
// 35, leaving only its disagreement with Uint16; 30 leaves 17 of the write's 21 bytes; 36 leaves
// 2, too few for opcode and length; 37 would be the right total where 36 is stored.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedTableTest,
    ::testing::Values(
        MalformedCase{"NoHeader", Cat({Patched(kHeader, 0, 0xAB), kWrite}), 34, "no table header"},
        MalformedCase{"LengthDisagreesWithWidth", Cat({kHeader, Patched(kWrite, 2, 0x16), Bytes(1, 0)}), 35, "length"},
        MalformedCase{"UnknownOpCode", Cat({kHeader, Patched(kWrite, 0, 0x04)}), 34, "unknown opcode"},
        MalformedCase{"EntryPastTheLengthInUse", Cat({kHeader, kWrite}), 30, "cut short"},
        MalformedCase{"SeveralElements", Cat({kHeader, Patched(kWrite, 7, 0x02)}), 34, "elements"},
        MalformedCase{"PartialEntry", Cat({kHeader, kWrite, Bytes(2, 0)}), 36, "partial entry"},
        MalformedCase{"WrongTotalLength", WithTotalLength(Cat({kHeader, kWrite, kTerminator}), 36), 34, "TotalLength"},
        MalformedCase{"NoTerminator", WithTotalLength(Cat({kHeader, kWrite, Bytes(3, 0)}), 37), 34, "no terminator"},
        MalformedCase{"LengthBeyondTheAllocation", Cat({kHeader, kWrite}), 40, "outside"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
