// The debug image is the DEBUG binary of the one module: its firmware file
// and volume are packed as the release image's are, under the same name and
// file GUID, with the debug image inside; only the image differs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/module/firmware_file_reader.h"
#include "tests/module/firmware_volume_reader.h"
#include "tests/module/module_files.h"

namespace {

TEST(DebugModule, FirmwareFileHoldsTheDebugImageUnderTheModulesNameAndFileGuid) {
  const firmware_file::FirmwareFile Debug = firmware_file::ReadFirmwareFile(module::FileBytes(ZORVIK_DEBUG_FFS_FILE));
  const firmware_file::FirmwareFile Release = firmware_file::ReadFirmwareFile(module::FileBytes(ZORVIK_FFS_FILE));
  const auto Guid = module::GuidBytes(ZORVIK_FILE_GUID);
  EXPECT_EQ(Debug.Name, std::vector<uint8_t>(Guid.begin(), Guid.end()));
  EXPECT_EQ(Debug.Type, firmware_file::EFI_FV_FILETYPE_DRIVER);

  ASSERT_EQ(Debug.Sections.size(), 4u);
  ASSERT_EQ(Release.Sections.size(), 4u);
  for (size_t i = 0; i < Debug.Sections.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Debug.Sections[i].Type, Release.Sections[i].Type);
    if (Debug.Sections[i].Type != firmware_file::EFI_SECTION_PE32) {
      EXPECT_EQ(Debug.Sections[i].Content, Release.Sections[i].Content);
    }
  }
  EXPECT_EQ(Debug.Sections[0].Content, module::FileBytes(ZORVIK_DEBUG_DEPEX_FILE));
  EXPECT_TRUE(Debug.Sections[1].Content == module::FileBytes(ZORVIK_DEBUG_DRIVER_IMAGE));
  EXPECT_FALSE(Debug.Sections[1].Content == Release.Sections[1].Content);
}

TEST(DebugModule, VolumeHoldsTheDebugFirmwareFile) {
  const firmware_volume::FirmwareVolume Volume =
      firmware_volume::ReadFirmwareVolume(module::FileBytes(ZORVIK_DEBUG_FV_FILE));
  const auto Guid = module::GuidBytes(ZORVIK_FILE_GUID);
  EXPECT_EQ(Volume.File.Name, std::vector<uint8_t>(Guid.begin(), Guid.end()));
  ASSERT_EQ(Volume.File.Sections.size(), 4u);
  EXPECT_TRUE(Volume.File.Sections[1].Content == module::FileBytes(ZORVIK_DEBUG_DRIVER_IMAGE));
}

}  // namespace
