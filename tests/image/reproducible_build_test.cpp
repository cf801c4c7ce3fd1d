// Two clean builds of the firmware in unrelated places give the same image
// and the same module files, byte for byte: neither the time of a build nor
// its paths reach them.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A private directory under the system's temporary directory, removed with
// all it holds when the test ends.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string Template = (fs::temp_directory_path() / "zorvik-image-XXXXXX").string();
    if (mkdtemp(Template.data()) == nullptr) throw std::runtime_error("cannot create " + Template);
    Root = Template;
  }
  ~ScratchDirectory() {
    std::error_code Ignored;
    fs::remove_all(Root, Ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  fs::path Root;
};

// Build trees inside the source tree are recognised by their cache and left
// behind, like the repository's own metadata.
void CopySourceTree(const fs::path& From, const fs::path& To) {
  fs::create_directories(To);
  for (const fs::directory_entry& Entry : fs::directory_iterator(From)) {
    const fs::path Name = Entry.path().filename();
    if (Entry.is_directory()) {
      if (Name == ".git" || fs::exists(Entry.path() / "CMakeCache.txt")) continue;
      CopySourceTree(Entry.path(), To / Name);
    } else {
      fs::copy_file(Entry.path(), To / Name);
    }
  }
}

std::string Quoted(const std::string& Text) { return "'" + Text + "'"; }

std::string FileText(const fs::path& Path) {
  std::ifstream File(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(File), {});
}

// What a firmware build takes from us: the image and the module files.
const char* const kFirmwareFiles[] = {"ZorvikPlatformDxe.efi", "ZorvikPlatformDxe.depex", "ZorvikPlatformDxe.ffs",
                                      "ZorvikPlatformDxe.inf"};

// Configures a fresh tree with the generator and host compiler of this
// build and builds only the firmware. The contents of kFirmwareFiles, or
// nothing when a step failed, which is then reported with its output.
std::vector<std::string> BuildFirmware(const fs::path& Source, const fs::path& Build) {
  const fs::path Log = Build.string() + ".log";
  const std::string Cmake = Quoted(ZORVIK_CMAKE_COMMAND);
  const std::string Configure = Cmake + " -S " + Quoted(Source.string()) + " -B " + Quoted(Build.string()) + " -G " +
                                Quoted(ZORVIK_CMAKE_GENERATOR) + " -DCMAKE_CXX_COMPILER=" + Quoted(ZORVIK_HOST_CXX) +
                                " -DBUILD_TESTING=OFF";
  const std::string BuildFirmware = Cmake + " --build " + Quoted(Build.string()) + " --target firmware --parallel 4";
  for (const std::string& Step : {Configure, BuildFirmware}) {
    if (std::system((Step + " >>" + Quoted(Log.string()) + " 2>&1").c_str()) != 0) {
      ADD_FAILURE() << Step << " failed:\n" << FileText(Log);
      return {};
    }
  }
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

  const std::vector<std::string> First = BuildFirmware(FirstPlace / "source", FirstPlace / "build");
  // A clock read into the image shows as a difference only across a tick of
  // the header's one-second timestamp.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const std::vector<std::string> Second = BuildFirmware(SecondPlace / "source", SecondPlace / "build");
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
