// The debug image's module files: packed as the release image's are, with
// the debug image inside, a file GUID of its own and its own name.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/module/firmware_file_reader.h"
#include "tests/module/firmware_volume_reader.h"
#include "tests/module/module_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

using module::Ucs2;

// Copies the GUID bytes into a vector, the type of the Name field that the parsed file carries, so
// the two compare directly.
Bytes GuidBytes(const std::string& Text) {
  const auto Bytes16 = module::GuidBytes(Text);
  return Bytes(Bytes16.begin(), Bytes16.end());
}

// Both files go through the reader first. It throws on a bad checksum, size or section layout,
// which fails the test before any field is compared.
TEST(DebugModule, FirmwareFileHoldsTheDebugImageUnderItsOwnName) {
  const firmware_file::FirmwareFile Debug = firmware_file::ReadFirmwareFile(module::FileBytes(ZORVIK_DEBUG_FFS_FILE));
  const firmware_file::FirmwareFile Release = firmware_file::ReadFirmwareFile(module::FileBytes(ZORVIK_FFS_FILE));
  EXPECT_EQ(Debug.Name, GuidBytes(ZORVIK_DEBUG_FILE_GUID));
  EXPECT_NE(Debug.Name, Release.Name);
  EXPECT_EQ(Debug.Type, firmware_file::EFI_FV_FILETYPE_DRIVER);

  // These must be ASSERTs: the lines below index sections 0 to 3, which would be out of range in a
  // shorter file.
  ASSERT_EQ(Debug.Sections.size(), 4u);
  ASSERT_EQ(Release.Sections.size(), 4u);
  // The same dependency expression and version: only the image and its name differ.
  EXPECT_EQ(Debug.Sections[0].Type, firmware_file::EFI_SECTION_DXE_DEPEX);
  EXPECT_EQ(Debug.Sections[0].Content, Release.Sections[0].Content);
  EXPECT_EQ(Debug.Sections[0].Content, module::FileBytes(ZORVIK_DEBUG_DEPEX_FILE));
  EXPECT_EQ(Debug.Sections[1].Type, firmware_file::EFI_SECTION_PE32);
  // Compared as a bool, so a mismatch fails without printing the bytes of either image.
  EXPECT_TRUE(Debug.Sections[1].Content == module::FileBytes(ZORVIK_DEBUG_DRIVER_IMAGE));
  EXPECT_EQ(Debug.Sections[2].Type, firmware_file::EFI_SECTION_USER_INTERFACE);
  EXPECT_EQ(Debug.Sections[2].Content, Ucs2("ZorvikPlatformDxeDebug"));
  EXPECT_EQ(Debug.Sections[3].Type, firmware_file::EFI_SECTION_VERSION);
  EXPECT_EQ(Debug.Sections[3].Content, Release.Sections[3].Content);
}

TEST(DebugModule, VolumeHoldsTheDebugFirmwareFile) {
  const firmware_volume::FirmwareVolume Volume =
      firmware_volume::ReadFirmwareVolume(module::FileBytes(ZORVIK_DEBUG_FV_FILE));
  EXPECT_EQ(Volume.File.Name, GuidBytes(ZORVIK_DEBUG_FILE_GUID));
  ASSERT_EQ(Volume.File.Sections.size(), 4u);
  // Index 1 is the PE32 section, by the order the test above checks.
  EXPECT_TRUE(Volume.File.Sections[1].Content == module::FileBytes(ZORVIK_DEBUG_DRIVER_IMAGE));
}

TEST(DebugModule, DescriptionNamesTheDebugImageAndItsFileGuid) {
  std::ifstream File(ZORVIK_DEBUG_INF_FILE);
  std::stringstream Text;
  Text << File.rdbuf();
  const std::string Inf = Text.str();
  // Each pattern begins with (^|\n), so a key counts only at the start of the text or after a line
  // break. If the file can't be read, Inf stays empty and every pattern fails.
  auto Has = [&Inf](const std::string& Pattern) { return std::regex_search(Inf, std::regex(Pattern)); };
  EXPECT_TRUE(Has(R"((^|\n)\s*BASE_NAME\s*=\s*ZorvikPlatformDxeDebug\s*\n)")) << Inf;
  // The GUID is spliced into the pattern as it stands and the match is case-sensitive, so the
  // description must spell it with the same letter case.
  EXPECT_TRUE(Has(std::string(R"((^|\n)\s*FILE_GUID\s*=\s*)") + ZORVIK_DEBUG_FILE_GUID + R"(\s*\n)")) << Inf;
  EXPECT_TRUE(Has(R"((^|\n)\s*PE32\|ZorvikPlatformDxeDebug\.efi\|\*)")) << Inf;
  EXPECT_TRUE(Has(R"((^|\n)\s*DXE_DEPEX\|ZorvikPlatformDxeDebug\.depex\|\*)")) << Inf;
}

}  // namespace
