// Two clean builds of the firmware in unrelated places give the same image
// and the same module files, byte for byte: neither the time of a build nor
// its paths reach them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/image/firmware_build.h"

namespace {

namespace fs = std::filesystem;
using firmware_build::BuildFirmware;
using firmware_build::CopySourceTree;
using firmware_build::FileText;
using firmware_build::ScratchDirectory;

// What a firmware build takes from us: the image and the module files.
const char* const kFirmwareFiles[] = {"ZorvikPlatformDxe.efi",        "ZorvikPlatformDxe.depex",
                                      "ZorvikPlatformDxe.ffs",        "ZorvikPlatformDxe.pdb",
                                      "ZorvikPlatformDxe.inf",        "ZorvikPkg.dec",
                                      "ZorvikPlatformDxeDebug.efi",   "ZorvikPlatformDxeDebug.depex",
                                      "ZorvikPlatformDxeDebug.ffs",   "ZorvikPlatformDxeDebug.pdb"};

// The contents of kFirmwareFiles of a clean build, or nothing when a step
// failed.
std::vector<std::string> BuiltFirmwareFiles(const fs::path& Source, const fs::path& Build) {
  if (!BuildFirmware(Source, Build)) return {};
  std::vector<std::string> Files;
  for (const char* Name : kFirmwareFiles) Files.push_back(FileText(Build / Name));
  return Files;
}

// A path may be stored as UTF-8 or, in PE debug records, as UTF-16LE.
bool ContainsPath(const std::string& Image, const std::string& Path) {
  std::string Utf16;
  for (const char Character : Path) Utf16 += {Character, '\0'};
  return Image.find(Path) != std::string::npos || Image.find(Utf16) != std::string::npos;
}

TEST(ReproducibleBuild, CleanBuildsInDifferentPlacesGiveIdenticalImageAndModuleFiles) {
  ScratchDirectory Scratch;
  const fs::path FirstPlace = Scratch.Root / "a";
  const fs::path SecondPlace = Scratch.Root / "somewhere-with-a-longer-name" / "b";
  // One snapshot, copied once more: work going on in the source tree during
  // the test cannot make the two builds differ.
  CopySourceTree(ZORVIK_SOURCE_DIR, FirstPlace / "source");
  CopySourceTree(FirstPlace / "source", SecondPlace / "source");

  const std::vector<std::string> First = BuiltFirmwareFiles(FirstPlace / "source", FirstPlace / "build");
  // A clock read into the image shows as a difference only across a tick of
  // the header's one-second timestamp.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const std::vector<std::string> Second = BuiltFirmwareFiles(SecondPlace / "source", SecondPlace / "build");
  ASSERT_EQ(First.size(), std::size(kFirmwareFiles));
  ASSERT_EQ(Second.size(), std::size(kFirmwareFiles));

  for (size_t i = 0; i < std::size(kFirmwareFiles); ++i) {
    SCOPED_TRACE(kFirmwareFiles[i]);
    ASSERT_FALSE(First[i].empty());
    EXPECT_EQ(First[i].size(), Second[i].size());
    const auto FirstDifference = std::mismatch(First[i].begin(), First[i].end(), Second[i].begin(), Second[i].end());
    EXPECT_TRUE(First[i] == Second[i]) << "the files first differ at offset 0x" << std::hex
                                       << (FirstDifference.first - First[i].begin());
    // Both the sources and the build trees lie below the scratch root.
    for (const std::string* Built : {&First[i], &Second[i]}) {
      EXPECT_FALSE(ContainsPath(*Built, Scratch.Root.string())) << "a source or build path is stored in the file";
    }
  }
}

}  // namespace
