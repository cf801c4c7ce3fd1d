// The binary module description names the module as the firmware file does,
// lists the very image and dependency expression packed into that file and
// records the build settings that image holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "hw/board_profile.h"
#include "tests/module/firmware_file_reader.h"
#include "tests/module/module_files.h"

namespace {

namespace fs = std::filesystem;

// What ReadDescription gathers from the file, values kept as text. A name repeated in one of the
// maps keeps its last value, while Binaries keeps repeats, so they count towards its size.
struct ModuleDescription {
  std::map<std::string, std::string> Defines;
  std::vector<std::pair<std::string, std::string>> Binaries;  // type, file
  std::map<std::string, std::string> BuildSettings;
};

// Compared with the text between the heading's brackets, so the inner quotes belong to the name.
constexpr const char kBuildSettingsSection[] = "UserExtensions.Zorvik.\"BuildSettings\"";

// "[Defines]" and the build settings' user extension hold "NAME = value"
// lines; "[Binaries.X64]" holds "TYPE|file|target" lines; "#" starts a
// comment.
ModuleDescription ReadDescription(const std::string& Path) {
  std::ifstream File(Path);
  if (!File) throw std::runtime_error("cannot open " + Path);
  // Used with regex_match, so each pattern must fit the whole line: "PE32|a.efi|*" gives PE32 and
  // a.efi, but a target other than "*" or a value with a space in it fits none.
  static const std::regex SectionLine(R"(^\[(.+)\]$)");
  static const std::regex DefineLine(R"(^(\w+)\s*=\s*(\S+)$)");
  static const std::regex BinaryLine(R"(^(\w+)\|([^|]+)\|\*$)");
  ModuleDescription Description;
  std::string Section, Line;
  std::smatch Match;
  while (std::getline(File, Line)) {
    // Erases each match: "  A = b  " becomes "A = b", and a blank line or an indented comment line
    // becomes empty and is skipped below.
    Line = std::regex_replace(Line, std::regex(R"(#.*$|^\s+|\s+$)"), "");
    if (Line.empty()) continue;
    if (std::regex_match(Line, Match, SectionLine)) {
      // Copied out of Match, which points into Line and is stale once the next line is read.
      Section = Match[1];
    } else if (Section == "Defines" && std::regex_match(Line, Match, DefineLine)) {
      Description.Defines[Match[1]] = Match[2];
    } else if (Section == kBuildSettingsSection && std::regex_match(Line, Match, DefineLine)) {
      Description.BuildSettings[Match[1]] = Match[2];
    } else if (Section == "Binaries.X64" && std::regex_match(Line, Match, BinaryLine)) {
      Description.Binaries.emplace_back(Match[1], Match[2]);
    } else {
      // Entries before the first heading or under an unknown one end here too, so nothing in the
      // description is silently ignored.
      throw std::runtime_error("unexpected line in [" + Section + "]: " + Line);
    }
  }
  return Description;
}

TEST(ModuleDescription, NamesTheDriverAsItsFirmwareFileDoes) {
  const ModuleDescription Description = ReadDescription(ZORVIK_INF_FILE);
  EXPECT_EQ(Description.Defines.at("BASE_NAME"), "ZorvikPlatformDxe");
  EXPECT_EQ(Description.Defines.at("MODULE_TYPE"), "DXE_DRIVER");
  EXPECT_EQ(Description.Defines.at("VERSION_STRING"), ZORVIK_MODULE_VERSION);
  // Only the form is checked: 0x and eight hex digits.
  EXPECT_TRUE(std::regex_match(Description.Defines.at("INF_VERSION"), std::regex("0x[0-9A-Fa-f]{8}")));

  const firmware_file::FirmwareFile File = firmware_file::ReadFirmwareFile(module::FileBytes(ZORVIK_FFS_FILE));
  // Turns the text into stored byte order, so the case of its hex digits does not matter. A
  // missing key makes at() throw, which fails the test.
  const auto Named = module::GuidBytes(Description.Defines.at("FILE_GUID"));
  EXPECT_EQ(File.Name, std::vector<uint8_t>(Named.begin(), Named.end()));
}

TEST(ModuleDescription, ListsTheImageAndDependencyExpressionThatTheFirmwareFileHolds) {
  const ModuleDescription Description = ReadDescription(ZORVIK_INF_FILE);
  const firmware_file::FirmwareFile File = firmware_file::ReadFirmwareFile(module::FileBytes(ZORVIK_FFS_FILE));
  const std::map<std::string, uint8_t> kSectionOf = {{"PE32", firmware_file::EFI_SECTION_PE32},
                                                     {"DXE_DEPEX", firmware_file::EFI_SECTION_DXE_DEPEX}};
  ASSERT_EQ(Description.Binaries.size(), kSectionOf.size());
  for (const auto& [Type, Name] : Description.Binaries) {
    SCOPED_TRACE(Type + "|" + Name);
    // Stops before kSectionOf.at(Type) below could throw on an unknown type.
    ASSERT_EQ(kSectionOf.count(Type), 1u);
    // Named relative to the description, as a firmware build resolves them.
    const fs::path Beside = fs::path(ZORVIK_INF_FILE).parent_path() / Name;
    const std::vector<uint8_t> Listed = module::FileBytes(Beside.string());
    bool Packed = false;
    // Type and content must match in the same section, so the right bytes under the wrong type do
    // not count.
    for (const firmware_file::Section& S : File.Sections)
      Packed |= S.Type == kSectionOf.at(Type) && S.Content == Listed;
    EXPECT_TRUE(Packed) << Beside << " is not the file the firmware file holds";
  }
}

// The vendor ID recorded is the build's, and the image packed beside the
// description holds the subsystem ID made of it.
TEST(ModuleDescription, RecordsTheDgpuSubsystemVendorIdTheImageHolds) {
  const ModuleDescription Description = ReadDescription(ZORVIK_INF_FILE);
  const std::string& Recorded = Description.BuildSettings.at("ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID");
  // "0x", four digits and the NUL take 7 bytes. The digits are upper case, and the comparison
  // below is case-sensitive.
  char Built[8];
  std::snprintf(Built, sizeof(Built), "0x%04X", board::kDgpuSubsystemVendorId);
  EXPECT_EQ(Recorded, Built);

  // Exactly four digits keep the parsed value within 16 bits, so it cannot spill into the upper
  // half of the ID below.
  ASSERT_TRUE(std::regex_match(Recorded, std::regex("0x[0-9A-F]{4}")));
  // The vendor ID is the low half: subsystem 0x5678 and vendor 0x1234 would give 0x56781234,
  // searched for as the bytes 34 12 78 56.
  const uint32_t SubsystemId = uint32_t{board::kDgpuSubsystem} << 16 | std::stoul(Recorded, nullptr, 16);
  const uint8_t Dword[] = {static_cast<uint8_t>(SubsystemId), static_cast<uint8_t>(SubsystemId >> 8),
                           static_cast<uint8_t>(SubsystemId >> 16), static_cast<uint8_t>(SubsystemId >> 24)};
  const std::vector<uint8_t> Image = module::FileBytes(ZORVIK_DRIVER_IMAGE);
  // Searches at any offset, aligned or not, so a hit shows that the four bytes occur together in
  // the image, not where they are used.
  EXPECT_NE(std::search(Image.begin(), Image.end(), std::begin(Dword), std::end(Dword)), Image.end())
      << "the image holds no subsystem ID " << std::hex << SubsystemId;
}

}  // namespace
