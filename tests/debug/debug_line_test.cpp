// The formatter of the debug image's lines: the printf subset the driver's
// log takes, the fixed prefix, CR LF, and a line cut short at its capacity.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <string>
#include <vector>

#include "core/debug_line.h"

namespace {

std::string Line(DebugLevel Level, const char* Area, const char* Format, ...) __attribute__((format(printf, 3, 4)));
std::string Line(DebugLevel Level, const char* Area, const char* Format, ...) {
  DebugLine Out;
  va_list Arguments;
  va_start(Arguments, Format);
  FormatDebugLine(Level, Area, Format, Arguments, &Out);
  va_end(Arguments);
  EXPECT_LE(Out.Length, kDebugLineCapacity);
  return std::string(Out.Text, Out.Length);
}

// The same without the compiler's format check: for formats built at run
// time and conversions outside the subset.
std::string UncheckedLine(const char* Format, ...) {
  DebugLine Out;
  va_list Arguments;
  va_start(Arguments, Format);
  FormatDebugLine(DebugLevel::Info, "test", Format, Arguments, &Out);
  va_end(Arguments);
  EXPECT_LE(Out.Length, kDebugLineCapacity);
  return std::string(Out.Text, Out.Length);
}

constexpr char kInfoPrefix[] = "ZorvikPlatformDxe info test: ";

struct FormatCase {
  const char* Name;
  std::string Formatted;  // the whole line
  std::string Text;       // what must follow the prefix, before CR LF
};

const FormatCase kFormatCases[] = {
    {"plain text", Line(DebugLevel::Info, "test", "no conversion"), "no conversion"},
    {"status in hex with h", Line(DebugLevel::Info, "test", "%llXh", 0x8000000000000003ull), "8000000000000003h"},
    {"zero", Line(DebugLevel::Info, "test", "%Xh %llXh", 0u, 0ull), "0h 0h"},
    {"lower-case hex", Line(DebugLevel::Info, "test", "%x", 0xABCDu), "abcd"},
    {"zero-padded width", Line(DebugLevel::Info, "test", "%02Xh %08llX", 5u, 0x1234ull), "05h 00001234"},
    {"width smaller than the number", Line(DebugLevel::Info, "test", "%02X", 0x12345u), "12345"},
    {"space-padded width", Line(DebugLevel::Info, "test", "[%5u] [%3s]", 42u, "a"), "[   42] [  a]"},
    {"unsigned extremes", Line(DebugLevel::Info, "test", "%u %llu", UINT_MAX, ULLONG_MAX),
     "4294967295 18446744073709551615"},
    {"signed", Line(DebugLevel::Info, "test", "%d %d %05d", 7, -7, -7), "7 -7 -0007"},
    {"signed extremes", Line(DebugLevel::Info, "test", "%d %ld %lld", INT_MIN, LONG_MIN, LLONG_MIN),
     "-2147483648 -9223372036854775808 -9223372036854775808"},
    {"long", Line(DebugLevel::Info, "test", "%lX %lu", 0xFFFFFFFFul, 10ul), "FFFFFFFF 10"},
    {"string and character", Line(DebugLevel::Info, "test", "\"%s\" %c", "ConOut", 'A'), "\"ConOut\" A"},
    {"null string", Line(DebugLevel::Info, "test", "%s", static_cast<const char*>(nullptr)), "(null)"},
    {"percent sign", Line(DebugLevel::Info, "test", "100%%"), "100%"},
    // Control bytes could end the line early or reach the terminal as a
    // command; they show as '?', from an argument as from the format.
    {"control bytes", Line(DebugLevel::Info, "test", "%s%c\t%c", "a\r\nb\x1B", '\n', '\x7F'), "a??b????"},
    {"byte above ASCII", Line(DebugLevel::Info, "test", "%s", "\xC3\xA9"), "??"},
};

void PrintTo(const FormatCase& Case, std::ostream* Out) { *Out << Case.Name; }

class DebugLineFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(DebugLineFormat, GivesThePrefixTheTextAndCrLf) {
  EXPECT_EQ(GetParam().Formatted, kInfoPrefix + GetParam().Text + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, DebugLineFormat, testing::ValuesIn(kFormatCases),
                         [](const testing::TestParamInfo<FormatCase>& Info) {
                           std::string Name;
                           for (const char* C = Info.param.Name; *C != '\0'; ++C) Name += isalnum(*C) ? *C : '_';
                           return Name;
                         });

TEST(DebugLine, NamesTheLevelAndTheArea) {
  EXPECT_EQ(Line(DebugLevel::Error, "entry", "x"), "ZorvikPlatformDxe error entry: x\r\n");
  EXPECT_EQ(Line(DebugLevel::Warning, "console", "x"), "ZorvikPlatformDxe warning console: x\r\n");
  EXPECT_EQ(Line(DebugLevel::Info, "panel", "x"), "ZorvikPlatformDxe info panel: x\r\n");
}

// The longest text a line holds: its capacity without the prefix and CR LF.
const size_t kRoom = kDebugLineCapacity - (sizeof(kInfoPrefix) - 1) - 2;

TEST(DebugLine, TextThatFillsTheLineExactlyIsNotCut) {
  const std::string Text(kRoom, 'x');
  const std::string Formatted = Line(DebugLevel::Info, "test", "%s", Text.c_str());
  EXPECT_EQ(Formatted, kInfoPrefix + Text + "\r\n");
  EXPECT_EQ(Formatted.size(), kDebugLineCapacity);
}

TEST(DebugLine, LongerTextIsCutToTheCapacityAndEndsInAnEllipsis) {
  const std::string Expected = kInfoPrefix + std::string(kRoom - 3, 'x') + "...\r\n";
  // One byte too many, from an argument, from the format itself, from a
  // number that does not fit, and from a width wider than the line (of more
  // digits than a UINTN holds: it must not wrap round to a narrow one).
  const std::string Long(kRoom + 1, 'x');
  EXPECT_EQ(Line(DebugLevel::Info, "test", "%s", Long.c_str()), Expected);
  EXPECT_EQ(UncheckedLine(Long.c_str()), Expected);
  const std::string Short(kRoom - 1, 'x');
  EXPECT_EQ(Line(DebugLevel::Info, "test", "%s%u", Short.c_str(), 12u), Expected);
  EXPECT_EQ(UncheckedLine("%184467440737095516170u", 5u), kInfoPrefix + std::string(kRoom - 3, ' ') + "...\r\n");
}

// An unterminated string costs at most the rest of the line: nothing past
// what fits is read (under AddressSanitizer an over-read is reported).
TEST(DebugLine, StopsReadingAStringWhereTheLineIsFull) {
  const std::vector<char> Unterminated(kRoom + 1, 'y');
  const std::string Formatted = Line(DebugLevel::Info, "test", "%s", Unterminated.data());
  EXPECT_EQ(Formatted, kInfoPrefix + std::string(kRoom - 3, 'y') + "...\r\n");
}

TEST(DebugLine, ConversionsOutsideTheSubsetAreShownAsWritten) {
  EXPECT_EQ(UncheckedLine("%q and %u", 5u), kInfoPrefix + std::string("%q and 5\r\n"));
  EXPECT_EQ(UncheckedLine("ends in %"), kInfoPrefix + std::string("ends in %\r\n"));
}

}  // namespace
