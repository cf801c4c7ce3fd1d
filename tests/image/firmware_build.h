// Clean builds of the firmware from a snapshot of the source tree, in a
// scratch directory, configured with the generator and host compiler of this
// build.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

namespace firmware_build {

namespace fs = std::filesystem;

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
inline void CopySourceTree(const fs::path& From, const fs::path& To) {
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

// Text with each run of white space made one space: CMake wraps the lines of
// its messages.
inline std::string Words(const std::string& Text) {
  std::istringstream In(Text);
  std::string All;
  for (std::string Word; In >> Word;) All += (All.empty() ? "" : " ") + Word;
  return All;
}

inline std::string Quoted(const std::string& Text) { return "'" + Text + "'"; }

inline std::string FileText(const fs::path& Path) {
  std::ifstream File(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(File), {});
}

// The output of the configure and build steps, written beside the tree.
inline fs::path LogOf(const fs::path& Build) { return Build.string() + ".log"; }

// Runs one step with its output appended to Log; whether it succeeded.
inline bool RunStep(const std::string& Step, const fs::path& Log) {
  return std::system((Step + " >>" + Quoted(Log.string()) + " 2>&1").c_str()) == 0;
}

inline std::string ConfigureCommand(const fs::path& Source, const fs::path& Build, const std::string& Settings) {
  return Quoted(ZORVIK_CMAKE_COMMAND) + " -S " + Quoted(Source.string()) + " -B " + Quoted(Build.string()) + " -G " +
         Quoted(ZORVIK_CMAKE_GENERATOR) + " -DCMAKE_CXX_COMPILER=" + Quoted(ZORVIK_HOST_CXX) + " -DBUILD_TESTING=OFF" +
         Settings;
}

// Configures a fresh tree, with Settings (" -DNAME=value" each) on the
// command line, and builds only the firmware. A failed step is reported with
// its output.
inline bool BuildFirmware(const fs::path& Source, const fs::path& Build, const std::string& Settings = "") {
  const std::string BuildStep = Quoted(ZORVIK_CMAKE_COMMAND) + " --build " + Quoted(Build.string()) +
                             " --target firmware --parallel 4";
  for (const std::string& Step : {ConfigureCommand(Source, Build, Settings), BuildStep}) {
    if (!RunStep(Step, LogOf(Build))) {
      ADD_FAILURE() << Step << " failed:\n" << FileText(LogOf(Build));
      return false;
    }
  }
  return true;
}

}  // namespace firmware_build
