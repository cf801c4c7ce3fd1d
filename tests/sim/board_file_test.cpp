// Board files are read against one table of keys: a mistake is refused with
// the key's path and the value found there, and the description of
// the keys in docs/simulator.md is that table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/board_file_keys.h"

namespace {

using ::testing::StartsWith;

// Well-formed GUID text in 8-4-4-4-12 form, so a variable built with it fails on the key a case is
// about and not on its guid.
constexpr char kLbcGuid[] = "2A4DC6B7-41F5-45DD-B46F-2DD334C1CF65";

// Builds one entry for the "variables" list from a valid guid plus the given key text. Keys must
// hold at least one pair: it follows a comma, and empty text would leave that comma trailing,
// which is not JSON. Passing "name": "A" gives an object with guid and name.
std::string Variable(const std::string& Keys) {
  return std::string(R"({ "guid": ")") + kLbcGuid + R"(", )" + Keys + " }";
}

// Rows hold one mistake each, and the path counts list entries from 0: in the third row two named
// variables precede the nameless one, hence variables[2].name. The bytes row puts 2 bytes at
// offset 3, reaching offset 4 where size 4 ends at offset 3. The parse error is at column 11
// because the closing brace, found where a value belongs, is the 11th character. Literals whose
// text contains a closing parenthesis followed by a quote, as "PciRoot(0x0)" does, need the J
// delimiter, or they would end there.
TEST(BoardFile, EachMistakeIsRefusedWithItsKeyPathAndValue) {
  const struct {
    std::string Json;
    // Matched as a prefix, so a row may stop partway, as the first one does after "cpu,", and need
    // not follow every key added later in that list.
    std::string Error;  // what the message starts with
  } kCases[] = {
      {R"({ "variabels": [] })", "board: variabels: unknown key (the keys here: name, description, firmware, cpu,"},
      {R"({ "cpu": { "tsc_hertz": 1 } })",
       "board: cpu.tsc_hertz: unknown key (the keys here: tsc_hz, pm_timer_start, pm_timer_stuck, "
       "interrupts_enabled)"},
      {R"({ "variables": [ )" + Variable(R"("name": "A")") + ", " + Variable(R"("name": "B")") + ", " +
           Variable(R"("size": 1)") + " ] }",
       "board: variables[2].name: missing"},
      {R"({ "variables": [ )" + Variable(R"("name": "A", "atributes": 7)") + " ] }",
       "board: variables[0].atributes: unknown key (the keys here: name, guid, attributes, write_protected, size, "
       "device_path, bytes)"},
      {R"({ "variables": [ )" + Variable(R"("name": "A", "size": 4, "bytes": { "3": "0x0102" })") + " ] }",
       R"(board: variables[0].bytes.3: "0x0102": its 2 bytes end beyond the 4 bytes there are)"},
      {R"({ "variables": [ )" + Variable(R"J("name": "A", "size": 4, "device_path": "PciRoot(0x0)")J") + " ] }",
       R"J(board: variables[0].device_path: "PciRoot(0x0)": given with size or bytes)J"},
      {R"({ "variables": [ { "name": "A", "guid": "2A4DC6B7-41F5" } ] })",
       R"J(board: variables[0].guid: "2A4DC6B7-41F5": not GUID text (8-4-4-4-12 hex digits))J"},
      {R"({ "cpu": { "tsc_hz": "fast" } })",
       R"J(board: cpu.tsc_hz: "fast": not a number (decimal digits, or 0x and hex digits, up to 64 bits))J"},
      {R"({ "cpu": { "tsc_hz": -2400000000 } })",
       "board: cpu.tsc_hz: -2400000000: negative, not integer 1000000-10000000000"},
      {R"({ "cpu": { "tsc_hz": 0 } })", "board: cpu.tsc_hz: 0: out of range, not integer 1000000-10000000000"},
      {R"({ "cpu": { "pm_timer_start": "0x1000000" } })",
       R"(board: cpu.pm_timer_start: "0x1000000": out of range, not integer 0-FFFFFFh)"},
      {R"({ "firmware": { "boot_mode": 1.5 } })", "board: firmware.boot_mode: 1.5: not integer 0-FFFFFFFFh"},
      {R"({ "firmware": { "hob_list": 1 } })", "board: firmware.hob_list: 1: not true or false"},
      {R"({ "firmware": "none" })", R"(board: firmware: "none": not an object)"},
      {R"({ "debug_uart": "broken" })",
       R"(board: debug_uart: "broken": not "working", "absent" or "never_ready")"},
      {R"({ "panel_platform": { "switchable_graphics": "0x100" } })",
       R"(board: panel_platform.switchable_graphics: "0x100": out of range, not integer 0-FFh)"},
      {R"({ "cmos": { "0x1FF": "0x00" } })", R"(board: cmos.0x1FF: "0x1FF": out of range, not integer 0-7Fh)"},
      {R"({ "cmos": { "0x72": 256 } })", "board: cmos.0x72: 256: out of range, not integer 0-FFh"},
      {R"({ "nvs": { "0x10": 300 } })", "board: nvs.0x10: 300: out of range, not integer 0-FFh"},
      {R"({ "pcd": { "tokens": { "99999999999": "0x0" } } })",
       R"(board: pcd.tokens.99999999999: "99999999999": out of range, not integer 0-FFFFFFFFh)"},
      {R"({ "pcd": { "tokens": { "61": "0x100" } } })",
       R"(board: pcd.tokens.61: "0x100": out of range, not integer 0-FFh)"},
      {R"({ "pci": { "location": "0:2.0" } })", R"(board: pci: {"location":"0:2.0"}: not a list)"},
      {R"({ "pci": [ { "location": "0:32.0" } ] })",
       R"J(board: pci[0].location: "0:32.0": not "bus:device.function" (bus 0-255, device 0-31, function 0-7))J"},
      {R"({ "edid_instances": [ { "at_start": false } ] })", "board: edid_instances[0].edid: missing"},
      {R"({ "edid_instances": [ { "device_path": [ { "pci_root": 0, "pci": "2.0" } ], "edid": null } ] })",
       R"(board: edid_instances[0].device_path[0]: {"pci":"2.0","pci_root":0}: not one key: a node is one key)"},
      {R"({ "edid_instances": [ { "edid": null } ], "later": ["edid_instance 1"] })",
       R"(board: later[0]: "edid_instance 1": not igd_opregion, platform_config_protocol or an edid_instance )"
       "listed"},
      {R"({ "console": { "keys": ["Enter", "F13"] } })",
       R"(board: console.keys[1]: "F13": not a key name, a character or a scan code and character)"},
      {R"([ "name" ])", R"(board: top level: ["name"]: not an object)"},
      {R"({ "name": })", "board: not JSON: parse error at line 1, column 11"},
  };
  for (const auto& C : kCases) {
    // Board and message are new for each row, so neither can carry anything over from the row
    // before.
    sim::Board B;
    std::string Error;
    // EXPECT and not ASSERT, so one wrong row does not hide the rest; the JSON is printed to tell
    // which row failed.
    EXPECT_FALSE(sim::ParseBoard(C.Json, &B, &Error)) << C.Json;
    EXPECT_THAT(Error, StartsWith(C.Error)) << C.Json;
  }
}

// Numbers are JSON integers or strings, decimal or 0x-hex, and a value within
// its range goes in whole, up to the top of a 64-bit field.
TEST(BoardFile, NumbersInEachFormReachTheirFieldsWhole) {
  sim::Board B;
  std::string Error;
  // The values sit at the upper ends of their ranges and mix the accepted forms. 10000000000 does
  // not fit in 32 bits and 0xFFFFFFFFFFFFFFFF does not fit in a signed 64-bit integer, so
  // narrowing on the way would show. ASSERT stops here on a refusal, since the fields would then
  // mean nothing.
  ASSERT_TRUE(sim::ParseBoard(R"({ "cpu": { "tsc_hz": "10000000000", "pm_timer_start": "0xFFFFFF" },
                                   "firmware": { "tsc_table": "0xFFFFFFFFFFFFFFFF" },
                                   "panel_platform": { "switchable_graphics": 255 },
                                   "cmos": { "127": "0x7F" }, "pcd": { "tokens": { "0xFFFFFFFF": "0x1" } } })",
                              &B, &Error))
      << Error;
  EXPECT_EQ(B.TscHz, 10'000'000'000u);
  EXPECT_EQ(B.PmTimerStart, 0xFFFFFFu);
  EXPECT_EQ(B.TscTableAlreadyInstalled, 0xFFFFFFFFFFFFFFFFu);
  EXPECT_EQ(B.SwitchableGraphics, 0xFF);
  // Comparing the whole map also shows that no other entry was made; decimal key "127" and hex
  // value "0x7F" both arrive as 0x7F.
  EXPECT_EQ(B.Cmos, (std::map<uint8_t, uint8_t>{{0x7F, 0x7F}}));
  EXPECT_EQ(B.PcdTokens, (std::map<uint64_t, uint64_t>{{0xFFFFFFFF, 1}}));
}

// Returns the text from the line break before a "## " heading up to the next such heading, deeper
// "### " headings included. The heading must fill its line exactly. An unreadable file reads as
// empty text, so it gives "" just as a missing heading does, and callers have to check for that.
std::string SimulatorDocSection(const std::string& Heading) {
  std::ifstream In(std::string(ZORVIK_SOURCE_DIR) + "/docs/simulator.md");
  std::stringstream Text;
  Text << In.rdbuf();
  const std::string All = Text.str();
  const size_t Start = All.find("\n## " + Heading + "\n");
  if (Start == std::string::npos) return "";
  // Searching from Start + 1 skips the heading just found. In the last section find returns npos,
  // and substr cuts the oversized count down to the end of the text.
  return All.substr(Start, All.find("\n## ", Start + 1) - Start);
}

// The key table of docs/simulator.md lists every key the reader takes, in its order,
// with the values it takes; a row the reader does not know, or a key the
// table leaves out, fails here with the rows the table should hold.
TEST(BoardFile, TheDocumentedKeyTableIsTheReadersTable) {
  const std::string Section = SimulatorDocSection("Board files");
  // Tells a lost heading or file apart from a table that differs.
  ASSERT_FALSE(Section.empty());
  std::string Documented;
  std::istringstream Lines(Section);
  for (std::string Line; std::getline(Lines, Line);) {
    // rfind with position 0 tests only the start of the line. Key rows open with a backquoted
    // path, so the table's header and separator lines and the prose are passed over.
    if (Line.rfind("| `", 0) == 0) Documented += Line + "\n";
  }
  std::string Expected;
  for (const auto& Row : sim::BoardFileKeys()) Expected += "| `" + Row.Path + "` | " + Row.Values + " |\n";
  // Compared as one string, so row order, spacing and the wording of the values all count.
  EXPECT_EQ(Documented, Expected);
}

// The examples in docs/simulator.md are boards the reader takes.
TEST(BoardFile, TheDocumentedExamplesLoad) {
  const std::string Section = SimulatorDocSection("Board files");
  size_t Examples = 0;
  for (size_t At = Section.find("```json\n"); At != std::string::npos; At = Section.find("```json\n", At)) {
    // Steps over the 8 characters of the opening fence, which also makes the loop's next search
    // start past it; without this the same example would be found forever.
    At += 8;
    const std::string Json = Section.substr(At, Section.find("```", At) - At);
    sim::Board B;
    std::string Error;
    // The fourth argument names the example by its place in the section, counted from 1.
    EXPECT_TRUE(sim::ParseBoard(Json, &B, &Error, "docs/simulator.md example " + std::to_string(++Examples))) << Error;
  }
  // Without this the test would pass with nothing checked if the section or its json fences were
  // gone.
  EXPECT_NE(Examples, 0u);
}

}  // namespace
