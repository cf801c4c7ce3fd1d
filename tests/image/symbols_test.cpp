// The symbols of the images, read back with llvm-pdbutil as a debugger
// would: the debug image names its PDB in a CodeView entry that the PDB
// answers to; the release image has no such entry and stays as it is without
// symbols, and its PDB, written by a second link of the same objects, places
// every section where the image has it and every symbol where the image's
// link map has it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/image/pe_image.h"

namespace {

using pe::PeImage;

constexpr uint32_t IMAGE_DEBUG_TYPE_CODEVIEW = 2;
constexpr uint32_t IMAGE_DEBUG_TYPE_REPRO = 16;

std::string Output(const std::string& Command) {
  std::unique_ptr<FILE, int (*)(FILE*)> Pipe(popen(Command.c_str(), "r"), pclose);
  if (!Pipe) throw std::runtime_error("cannot run " + Command);
  std::string Text;
  char Buffer[4096];
  while (const size_t Read = fread(Buffer, 1, sizeof(Buffer), Pipe.get())) Text.append(Buffer, Read);
  return Text;
}

std::string PdbUtil(const std::string& Arguments, const std::string& Pdb) {
  return Output(std::string("'") + ZORVIK_LLVM_PDBUTIL + "' dump " + Arguments + " '" + Pdb + "'");
}

std::vector<pe::IMAGE_DEBUG_DIRECTORY> DebugEntries(const PeImage& Image) {
  const pe::IMAGE_DATA_DIRECTORY Directory = Image.Directory(pe::IMAGE_DIRECTORY_ENTRY_DEBUG);
  std::vector<pe::IMAGE_DEBUG_DIRECTORY> Entries;
  for (uint32_t At = 0; At + sizeof(pe::IMAGE_DEBUG_DIRECTORY) <= Directory.Size; At += sizeof(pe::IMAGE_DEBUG_DIRECTORY)) {
    Entries.push_back(Image.ReadAtRva<pe::IMAGE_DEBUG_DIRECTORY>(Directory.VirtualAddress + At));
  }
  return Entries;
}

// The CodeView record: "RSDS", the PDB's GUID and age, its name.
struct CodeViewRecord {
  std::string Guid;
  uint32_t Age;
  std::string PdbName;
};

CodeViewRecord ReadCodeView(const PeImage& Image, const pe::IMAGE_DEBUG_DIRECTORY& Entry) {
  EXPECT_EQ(Image.ReadAtRva<uint32_t>(Entry.AddressOfRawData), 0x53445352u);  // "RSDS"
  const uint32_t Data1 = Image.ReadAtRva<uint32_t>(Entry.AddressOfRawData + 4);
  const uint16_t Data2 = Image.ReadAtRva<uint16_t>(Entry.AddressOfRawData + 8);
  const uint16_t Data3 = Image.ReadAtRva<uint16_t>(Entry.AddressOfRawData + 10);
  char Guid[40];
  int Length = std::snprintf(Guid, sizeof(Guid), "%08X-%04X-%04X-", Data1, Data2, Data3);
  for (uint32_t i = 0; i < 8; ++i) {
    Length += std::snprintf(Guid + Length, sizeof(Guid) - Length, i == 2 ? "-%02X" : "%02X",
                            Image.ReadAtRva<uint8_t>(Entry.AddressOfRawData + 12 + i));
  }
  CodeViewRecord Record{Guid, Image.ReadAtRva<uint32_t>(Entry.AddressOfRawData + 20), ""};
  for (uint32_t At = Entry.AddressOfRawData + 24; At < Entry.AddressOfRawData + Entry.SizeOfData; ++At) {
    const char Character = static_cast<char>(Image.ReadAtRva<uint8_t>(At));
    if (Character == '\0') break;
    Record.PdbName += Character;
  }
  return Record;
}

std::string Field(const std::string& Text, const std::string& Pattern) {
  std::smatch Match;
  if (!std::regex_search(Text, Match, std::regex(Pattern))) return "";
  return Match[1];
}

// A debugger matches an image with its PDB by the GUID and age of the
// CodeView entry, and looks the PDB up by the name it holds.
TEST(CodeViewSymbols, DebugImageNamesItsPdbByFileNameAndMatchesItsGuidAndAge) {
  const PeImage Image = PeImage::FromFile(ZORVIK_DEBUG_DRIVER_IMAGE);
  std::vector<CodeViewRecord> Records;
  for (const pe::IMAGE_DEBUG_DIRECTORY& Entry : DebugEntries(Image)) {
    if (Entry.Type == IMAGE_DEBUG_TYPE_CODEVIEW) Records.push_back(ReadCodeView(Image, Entry));
  }
  ASSERT_EQ(Records.size(), 1u);
  EXPECT_EQ(Records[0].PdbName, "ZorvikPlatformDxeDebug.pdb");
  const std::string Summary = PdbUtil("-summary", ZORVIK_DEBUG_PDB_FILE);
  EXPECT_EQ(Field(Summary, R"(GUID: \{([0-9A-F-]+)\})"), Records[0].Guid) << Summary;
  EXPECT_EQ(Field(Summary, R"(Age: (\d+))"), std::to_string(Records[0].Age)) << Summary;
}

// " 0003:00000000       ?gModule@@3UModuleGlobals@@A 0000000140005000     ..."
std::map<std::string, std::string> SectionOffsetsOfMap(const std::string& MapFile) {
  std::map<std::string, std::string> Places;
  std::ifstream File(MapFile);
  const std::string Text((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
  static const std::regex Line(R"(^ ([0-9a-fA-F]{4}:[0-9a-fA-F]{8})\s+(\S+)\s+[0-9a-fA-F]{16})");
  std::istringstream Lines(Text);
  std::string Entry;
  std::smatch Match;
  while (std::getline(Lines, Entry)) {
    if (std::regex_search(Entry, Match, Line)) Places[Match[2]] = Match[1];
  }
  return Places;
}

struct DetachedImage {
  const char* Name;
  const char* Image;
  const char* Map;
  const char* TwinMap;
  const char* Pdb;
};

class DetachedSymbols : public testing::TestWithParam<DetachedImage> {};

void PrintTo(const DetachedImage& Image, std::ostream* Out) { *Out << Image.Name; }

TEST_P(DetachedSymbols, ImageHasNoCodeViewEntry) {
  for (const pe::IMAGE_DEBUG_DIRECTORY& Entry : DebugEntries(PeImage::FromFile(GetParam().Image))) {
    EXPECT_EQ(Entry.Type, IMAGE_DEBUG_TYPE_REPRO);
  }
}

// The PDB's section headers are the image's, so a debugger places each
// section where the loader put it.
TEST_P(DetachedSymbols, PdbHasTheImagesSectionHeaders) {
  const PeImage Image = PeImage::FromFile(GetParam().Image);
  const std::string Dump = PdbUtil("-section-headers", GetParam().Pdb);
  std::vector<std::string> FromPdb, FromImage;
  static const std::regex Name(R"(\n\s+(\.\w+) name\n)");
  static const std::regex Address(R"(\n\s+([0-9A-F]+) virtual address\n)");
  std::vector<std::string> Names, Addresses;
  for (auto It = std::sregex_iterator(Dump.begin(), Dump.end(), Name); It != std::sregex_iterator(); ++It) {
    Names.push_back((*It)[1]);
  }
  for (auto It = std::sregex_iterator(Dump.begin(), Dump.end(), Address); It != std::sregex_iterator(); ++It) {
    Addresses.push_back((*It)[1]);
  }
  ASSERT_EQ(Names.size(), Addresses.size()) << Dump;
  for (size_t i = 0; i < Names.size(); ++i) FromPdb.push_back(Names[i] + " at " + Addresses[i]);
  for (const pe::IMAGE_SECTION_HEADER& Section : Image.SectionHeaders()) {
    char Text[32];
    std::snprintf(Text, sizeof(Text), " at %X", Section.VirtualAddress);
    FromImage.push_back(PeImage::SectionName(Section) + Text);
  }
  EXPECT_EQ(FromPdb, FromImage);
}

// Symbols and lines in a PDB are placed by section and offset: the link that
// wrote the PDB must have put every symbol at the section and offset where
// the image's own link put it.
TEST_P(DetachedSymbols, TwinLinkPlacesEverySymbolWhereTheImageHasIt) {
  const std::map<std::string, std::string> Image = SectionOffsetsOfMap(GetParam().Map);
  ASSERT_GT(Image.size(), 10u);
  EXPECT_EQ(SectionOffsetsOfMap(GetParam().TwinMap), Image);
}

INSTANTIATE_TEST_SUITE_P(
    Built, DetachedSymbols,
    testing::Values(DetachedImage{"ZorvikPlatformDxe", ZORVIK_DRIVER_IMAGE, ZORVIK_DRIVER_MAP, ZORVIK_DRIVER_TWIN_MAP,
                                  ZORVIK_DRIVER_PDB},
                    DetachedImage{"ZorvikPlatformDxeQemuQ35", ZORVIK_QEMU_Q35_DRIVER_IMAGE, ZORVIK_QEMU_Q35_DRIVER_MAP,
                                  ZORVIK_QEMU_Q35_DRIVER_TWIN_MAP, ZORVIK_QEMU_Q35_DRIVER_PDB}),
    [](const testing::TestParamInfo<DetachedImage>& Info) { return Info.param.Name; });

}  // namespace
