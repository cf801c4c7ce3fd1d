// The discrete GPU's subsystem vendor ID is a build setting: a build with
// another vendor ID gives both driver images with that one dword changed
// where the placeholder's was, and nothing else; the module description
// records it. Configuring warns about the placeholder and refuses anything
// but 1-4 hex digits.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/image/firmware_build.h"
#include "tests/image/pe_image.h"

namespace {

namespace fs = std::filesystem;
using firmware_build::BuildFirmware;
using firmware_build::ConfigureCommand;
using firmware_build::CopySourceTree;
using firmware_build::FileText;
using firmware_build::LogOf;
using firmware_build::RunStep;
using firmware_build::ScratchDirectory;
using firmware_build::Words;

constexpr uint32_t kPlaceholderSubsystemId = 0x222EFFFF;
constexpr uint32_t kOtherSubsystemId = 0x222E17AA;
constexpr const char kOtherVendorSetting[] = " -DZORVIK_DGPU_SUBSYSTEM_VENDOR_ID=17aa";  // case is free
constexpr const char kPlaceholderWarning[] = "ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID is the placeholder FFFF";
constexpr const char kBuildSettingsSection[] = "[UserExtensions.Zorvik.\"BuildSettings\"]";

const char* const kImages[] = {"ZorvikPlatformDxe.efi", "e2e/ZorvikPlatformDxeQemuQ35.efi"};

std::string LittleEndian(uint32_t Value) {
  return {static_cast<char>(Value), static_cast<char>(Value >> 8), static_cast<char>(Value >> 16),
          static_cast<char>(Value >> 24)};
}

// Where lld-link's /brepro stores its hash of the contents, which changes
// with any byte: the header timestamp and that of each debug directory entry.
std::vector<size_t> ContentsHashOffsets(const pe::PeImage& Image) {
  std::vector<size_t> Offsets = {size_t{Image.DosHeader().e_lfanew} + offsetof(pe::IMAGE_NT_HEADERS64, FileHeader) +
                                 offsetof(pe::IMAGE_FILE_HEADER, TimeDateStamp)};
  const pe::IMAGE_DATA_DIRECTORY Debug = Image.Directory(pe::IMAGE_DIRECTORY_ENTRY_DEBUG);
  for (uint32_t Entry = 0; Entry + sizeof(pe::IMAGE_DEBUG_DIRECTORY) <= Debug.Size;
       Entry += sizeof(pe::IMAGE_DEBUG_DIRECTORY)) {
    Offsets.push_back(Image.FileOffsetOfRva(Debug.VirtualAddress + Entry, sizeof(pe::IMAGE_DEBUG_DIRECTORY)) +
                      offsetof(pe::IMAGE_DEBUG_DIRECTORY, TimeDateStamp));
  }
  return Offsets;
}

// The placeholder image as the other build must have made it: every
// subsystem ID dword replaced, and the contents hash taken over. How many
// dwords were replaced goes to Replaced.
std::string ExpectedOtherImage(std::string Image, const std::string& Other, size_t* Replaced) {
  *Replaced = 0;
  const std::string From = LittleEndian(kPlaceholderSubsystemId), To = LittleEndian(kOtherSubsystemId);
  for (size_t At = Image.find(From); At != std::string::npos; At = Image.find(From, At + From.size())) {
    Image.replace(At, From.size(), To);
    ++*Replaced;
  }
  for (const size_t At : ContentsHashOffsets(pe::PeImage(std::vector<uint8_t>(Image.begin(), Image.end())))) {
    Image.replace(At, sizeof(uint32_t), Other.substr(At, sizeof(uint32_t)));
  }
  return Image;
}

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> All;
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);) All.push_back(Line);
  return All;
}

// The description's lines up to its build settings section.
std::vector<std::string> LinesBeforeBuildSettings(const std::string& Description) {
  std::vector<std::string> Before;
  for (const std::string& Line : Lines(Description)) {
    if (Line == kBuildSettingsSection) break;
    Before.push_back(Line);
  }
  return Before;
}

TEST(DgpuSubsystemVendorId, AnotherVendorChangesOnlyTheSubsystemIdDwordsOfBothImages) {
  ScratchDirectory Scratch;
  const fs::path Source = Scratch.Root / "source";
  CopySourceTree(ZORVIK_SOURCE_DIR, Source);
  const fs::path Placeholder = Scratch.Root / "placeholder", Other = Scratch.Root / "other";
  ASSERT_TRUE(BuildFirmware(Source, Placeholder));
  ASSERT_TRUE(BuildFirmware(Source, Other, kOtherVendorSetting));

  EXPECT_NE(Words(FileText(LogOf(Placeholder))).find(kPlaceholderWarning), std::string::npos);
  EXPECT_EQ(Words(FileText(LogOf(Other))).find(kPlaceholderWarning), std::string::npos);

  for (const char* Name : kImages) {
    SCOPED_TRACE(Name);
    const std::string Before = FileText(Placeholder / Name), After = FileText(Other / Name);
    ASSERT_EQ(Before.size(), After.size());
    size_t Replaced = 0;
    const std::string Expected = ExpectedOtherImage(Before, After, &Replaced);
    EXPECT_GE(Replaced, 1u) << "the placeholder image holds no subsystem ID 222EFFFFh";
    size_t FirstDifference = 0;
    while (FirstDifference < After.size() && Expected[FirstDifference] == After[FirstDifference]) ++FirstDifference;
    EXPECT_EQ(FirstDifference, After.size())
        << "the image is not the placeholder's with only its subsystem ID dwords changed; first difference at 0x"
        << std::hex << FirstDifference;
  }

  EXPECT_EQ(FileText(Placeholder / "ZorvikPlatformDxe.depex"), FileText(Other / "ZorvikPlatformDxe.depex"));
  const std::string Description = FileText(Other / "ZorvikPlatformDxe.inf");
  EXPECT_EQ(LinesBeforeBuildSettings(FileText(Placeholder / "ZorvikPlatformDxe.inf")),
            LinesBeforeBuildSettings(Description));
  EXPECT_NE(Description.find("\n  ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID = 0x17AA\n"), std::string::npos) << Description;
}

TEST(DgpuSubsystemVendorId, ConfiguringRefusesWhatIsNotOneToFourHexDigits) {
  ScratchDirectory Scratch;
  const fs::path Source = Scratch.Root / "source";
  CopySourceTree(ZORVIK_SOURCE_DIR, Source);
  const char* const kRefused[] = {"", "12345", "0x17AA", "17AAh", "G0", "-1", "17 A"};
  for (size_t i = 0; i < std::size(kRefused); ++i) {
    SCOPED_TRACE(std::string("\"") + kRefused[i] + "\"");
    const fs::path Build = Scratch.Root / ("build-" + std::to_string(i));
    const std::string Setting = std::string(" '-DZORVIK_DGPU_SUBSYSTEM_VENDOR_ID=") + kRefused[i] + "'";
    EXPECT_FALSE(RunStep(ConfigureCommand(Source, Build, Setting), LogOf(Build)));
    EXPECT_NE(Words(FileText(LogOf(Build))).find("it takes the 16-bit PCI subsystem vendor ID as 1-4 hex digits"),
              std::string::npos)
        << FileText(LogOf(Build));
  }
}

}  // namespace
