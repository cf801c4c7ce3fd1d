// The binary module description names the module as both of its firmware
// files do, lists for each build target the very image, dependency
// expression and symbols packed beside it, names every interface from its
// package declaration with the GUID the image holds, and records the build
// settings that image holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "hw/board_profile.h"
#include "tests/module/firmware_file_reader.h"
#include "tests/module/module_files.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct Binary {
  std::string Type, File, Target;
};

// The sections of an INF or DEC file: "NAME = value" lines by section, the
// other lines of each section as written, and the usage comments ("## ...")
// that belong to each entry, in front of it or behind it.
struct Description {
  std::map<std::string, std::map<std::string, std::string>> Defines;
  std::map<std::string, std::vector<std::string>> Lines;
  std::map<std::string, std::vector<std::string>> Usages;
};

Description ReadDescription(const std::string& Path) {
  std::ifstream File(Path);
  if (!File) throw std::runtime_error("cannot open " + Path);
  static const std::regex SectionLine(R"(^\[(.+)\]$)");
  static const std::regex DefineLine(R"(^([\w.]+)\s*=\s*(.+)$)");
  Description Read;
  std::string Section, Line;
  std::vector<std::string> Pending;
  std::smatch Match;
  while (std::getline(File, Line)) {
    Line = std::regex_replace(Line, std::regex(R"(^\s+|\s+$)"), "");
    const size_t Usage = Line.find("##");
    const std::string Comment = Usage == std::string::npos ? "" : Line.substr(Usage);
    Line = std::regex_replace(Line, std::regex(R"(\s*#.*$)"), "");
    if (Line.empty()) {
      if (!Comment.empty()) Pending.push_back(Comment);
      continue;
    }
    if (std::regex_match(Line, Match, SectionLine)) {
      Section = Match[1];
      Pending.clear();
      continue;
    }
    if (std::regex_match(Line, Match, DefineLine)) Read.Defines[Section][Match[1]] = Match[2];
    Read.Lines[Section].push_back(Line);
    if (!Comment.empty()) Pending.push_back(Comment);
    Read.Usages[Line] = Pending;
    Pending.clear();
  }
  return Read;
}

const Description& Inf() {
  static const Description Read = ReadDescription(ZORVIK_INF_FILE);
  return Read;
}

std::vector<Binary> Binaries() {
  std::vector<Binary> Found;
  static const std::regex BinaryLine(R"(^(\w+)\|([^|]+)\|(\w+)$)");
  std::smatch Match;
  for (const std::string& Line : Inf().Lines.at("Binaries.X64")) {
    if (!std::regex_match(Line, Match, BinaryLine)) throw std::runtime_error("not a binary: " + Line);
    Found.push_back({Match[1], Match[2], Match[3]});
  }
  return Found;
}

Bytes Beside(const std::string& Name) {
  return module::FileBytes((fs::path(ZORVIK_INF_FILE).parent_path() / Name).string());
}

Bytes GuidBytes(const std::string& Text) {
  const auto Bytes16 = module::GuidBytes(Text);
  return Bytes(Bytes16.begin(), Bytes16.end());
}

TEST(ModuleDescription, NamesTheDriverAsBothOfItsFirmwareFilesDo) {
  const std::map<std::string, std::string>& Defines = Inf().Defines.at("Defines");
  EXPECT_EQ(Defines.at("BASE_NAME"), "ZorvikPlatformDxe");
  EXPECT_EQ(Defines.at("MODULE_TYPE"), "DXE_DRIVER");
  EXPECT_EQ(Defines.at("VERSION_STRING"), ZORVIK_MODULE_VERSION);
  EXPECT_TRUE(std::regex_match(Defines.at("INF_VERSION"), std::regex("0x[0-9A-Fa-f]{8}")));
  // The version sections' build number, which the description must carry
  // when it is not 0.
  EXPECT_EQ(Defines.count("BUILD_NUMBER") ? Defines.at("BUILD_NUMBER") : "0", std::to_string(ZORVIK_MODULE_BUILD_NUMBER));
  for (const char* Ffs : {ZORVIK_FFS_FILE, ZORVIK_DEBUG_FFS_FILE}) {
    SCOPED_TRACE(Ffs);
    const firmware_file::FirmwareFile File = firmware_file::ReadFirmwareFile(module::FileBytes(Ffs));
    EXPECT_EQ(File.Name, GuidBytes(Defines.at("FILE_GUID")));
    EXPECT_EQ(File.Sections.at(2).Content, module::Ucs2("ZorvikPlatformDxe"));
  }
}

// Each build target takes the image and dependency expression its own
// firmware file holds, and the symbols of that image.
TEST(ModuleDescription, ListsForEachTargetTheFilesItsFirmwareFileHoldsAndItsSymbols) {
  const std::map<std::string, const char*> kFirmwareFileOf = {{"RELEASE", ZORVIK_FFS_FILE},
                                                              {"DEBUG", ZORVIK_DEBUG_FFS_FILE}};
  const std::map<std::string, const char*> kPdbOf = {{"RELEASE", ZORVIK_RELEASE_PDB_FILE},
                                                     {"DEBUG", ZORVIK_DEBUG_PDB_FILE}};
  const std::map<std::string, uint8_t> kSectionOf = {{"PE32", firmware_file::EFI_SECTION_PE32},
                                                     {"DXE_DEPEX", firmware_file::EFI_SECTION_DXE_DEPEX}};
  std::set<std::string> Listed;
  for (const Binary& Entry : Binaries()) {
    SCOPED_TRACE(Entry.Type + "|" + Entry.File + "|" + Entry.Target);
    ASSERT_EQ(kFirmwareFileOf.count(Entry.Target), 1u);
    EXPECT_TRUE(Listed.insert(Entry.Type + " " + Entry.Target).second) << "listed twice";
    const Bytes Content = Beside(Entry.File);
    if (Entry.Type == "DISPOSABLE") {
      EXPECT_TRUE(Content == module::FileBytes(kPdbOf.at(Entry.Target)));
      continue;
    }
    ASSERT_EQ(kSectionOf.count(Entry.Type), 1u);
    const firmware_file::FirmwareFile File =
        firmware_file::ReadFirmwareFile(module::FileBytes(kFirmwareFileOf.at(Entry.Target)));
    bool Packed = false;
    for (const firmware_file::Section& S : File.Sections) Packed |= S.Type == kSectionOf.at(Entry.Type) && S.Content == Content;
    EXPECT_TRUE(Packed) << Entry.File << " is not the file the " << Entry.Target << " firmware file holds";
  }
  EXPECT_EQ(Listed, (std::set<std::string>{"PE32 RELEASE", "DXE_DEPEX RELEASE", "DISPOSABLE RELEASE", "PE32 DEBUG",
                                           "DXE_DEPEX DEBUG", "DISPOSABLE DEBUG"}));
}

// {0x3161DDAB, 0x9600, 0x4301, {0xAA, ...}} in registry text form.
std::string GuidFromCText(const std::string& Text) {
  std::vector<unsigned long> Fields;
  static const std::regex Field("0x([0-9A-Fa-f]+)");
  for (auto It = std::sregex_iterator(Text.begin(), Text.end(), Field);
       It != std::sregex_iterator(); ++It) {
    Fields.push_back(std::stoul((*It)[1], nullptr, 16));
  }
  if (Fields.size() != 11) throw std::runtime_error("not a GUID: " + Text);
  char Guid[37];
  std::snprintf(Guid, sizeof(Guid), "%08lX-%04lX-%04lX-%02lX%02lX-%02lX%02lX%02lX%02lX%02lX%02lX", Fields[0],
                Fields[1], Fields[2], Fields[3], Fields[4], Fields[5], Fields[6], Fields[7], Fields[8], Fields[9],
                Fields[10]);
  return Guid;
}

bool Holds(const Bytes& Haystack, const Bytes& Needle) {
  return std::search(Haystack.begin(), Haystack.end(), Needle.begin(), Needle.end()) != Haystack.end();
}

// A name the package does not declare, or declares with a GUID the image
// never uses, would send a platform build looking for the wrong interface.
TEST(ModuleDescription, NamesEveryInterfaceFromItsPackageWithAGuidTheImageHolds) {
  const Description Dec = ReadDescription(ZORVIK_DEC_FILE);
  ASSERT_EQ(Inf().Lines.at("Packages").size(), 1u);
  EXPECT_TRUE(std::regex_match(Inf().Lines.at("Packages")[0], std::regex(R"(([\w.-]+/)*ZorvikPkg\.dec)")));
  EXPECT_EQ(Dec.Defines.at("Defines").at("PACKAGE_NAME"), "ZorvikPkg");

  const Bytes Image = module::FileBytes(ZORVIK_DRIVER_IMAGE);
  const Bytes Depex = module::FileBytes(ZORVIK_DEPEX_FILE);
  for (const char* Section : {"Protocols", "Guids"}) {
    ASSERT_FALSE(Inf().Lines.at(Section).empty());
    for (const std::string& Name : Inf().Lines.at(Section)) {
      SCOPED_TRACE(Name);
      ASSERT_EQ(Dec.Defines.at(Section).count(Name), 1u) << "not declared";
      const Bytes Guid = GuidBytes(GuidFromCText(Dec.Defines.at(Section).at(Name)));
      EXPECT_TRUE(Holds(Image, Guid) || Holds(Depex, Guid));
      EXPECT_FALSE(Inf().Usages.at(Name).empty()) << "no usage";
    }
  }
  // The boot script control block: a 64-bit DynamicEx entry, token 30000h
  // of the token space the image asks EFI_PCD_PROTOCOL about.
  ASSERT_EQ(Inf().Lines.at("PcdEx").size(), 1u);
  const std::string& Pcd = Inf().Lines.at("PcdEx")[0];
  const std::string TokenSpace = Pcd.substr(0, Pcd.find('.'));
  EXPECT_TRUE(Holds(Image, GuidBytes(GuidFromCText(Dec.Defines.at("Guids").at(TokenSpace)))));
  ASSERT_EQ(Dec.Lines.at("PcdsDynamicEx").size(), 1u);
  EXPECT_EQ(Dec.Lines.at("PcdsDynamicEx")[0], Pcd + "|0x0|UINT64|0x00030000");
  EXPECT_EQ(Inf().Usages.at(Pcd), (std::vector<std::string>{
                                      "## CONSUMES # the control block another module created, or 0",
                                      "## SOMETIMES_PRODUCES # the control block this image created"}));
}

// The vendor ID recorded is the build's, and the image packed beside the
// description holds the subsystem ID made of it.
TEST(ModuleDescription, RecordsTheDgpuSubsystemVendorIdTheImageHolds) {
  const std::string& Recorded =
      Inf().Defines.at("UserExtensions.Zorvik.\"BuildSettings\"").at("ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID");
  char Built[8];
  std::snprintf(Built, sizeof(Built), "0x%04X", board::kDgpuSubsystemVendorId);
  EXPECT_EQ(Recorded, Built);

  ASSERT_TRUE(std::regex_match(Recorded, std::regex("0x[0-9A-F]{4}")));
  const uint32_t SubsystemId = uint32_t{board::kDgpuSubsystem} << 16 | std::stoul(Recorded, nullptr, 16);
  const Bytes Dword = {static_cast<uint8_t>(SubsystemId), static_cast<uint8_t>(SubsystemId >> 8),
                       static_cast<uint8_t>(SubsystemId >> 16), static_cast<uint8_t>(SubsystemId >> 24)};
  EXPECT_TRUE(Holds(module::FileBytes(ZORVIK_DRIVER_IMAGE), Dword))
      << "the image holds no subsystem ID " << std::hex << SubsystemId;
}

}  // namespace
