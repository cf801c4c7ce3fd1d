// The board profile is picked by name when the build is configured. A name
// without a profile stops the configure step; a profile whose windows
// overlap stops the compiler. Either says which profile and what is wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/image/firmware_build.h"

namespace {

namespace fs = std::filesystem;
using firmware_build::ConfigureCommand;
using firmware_build::CopySourceTree;
using firmware_build::FileText;
using firmware_build::LogOf;
using firmware_build::Quoted;
using firmware_build::RunStep;
using firmware_build::ScratchDirectory;
using firmware_build::Words;

TEST(BoardProfileSetting, ConfiguringRefusesANameWithoutAProfileAndNamesThoseThereAre) {
  ScratchDirectory Scratch;
  const fs::path Build = Scratch.Root / "build";
  EXPECT_FALSE(RunStep(ConfigureCommand(ZORVIK_SOURCE_DIR, Build, " -DZORVIK_BOARD_PROFILE=sibling"), LogOf(Build)));
  EXPECT_NE(Words(FileText(LogOf(Build)))
                .find("board profile \"sibling\" does not exist: there is no hw/board_profiles/sibling.h. The "
                      "profiles are: notebook, qemu-q35"),
            std::string::npos)
      << FileText(LogOf(Build));
}

// A sibling board's first port: the notebook's profile with 256 buses of
// PCI Express window from F0000000h, which cover the PCH's GPIO window at
// FD000000h.
TEST(BoardProfileSetting, CompilingRefusesAProfileWhoseWindowsOverlapAndSaysWhich) {
  ScratchDirectory Scratch;
  const fs::path Source = Scratch.Root / "source";
  CopySourceTree(ZORVIK_SOURCE_DIR, Source);
  std::ofstream(Source / "hw/board_profiles/sibling.h") << R"(#pragma once
#include "hw/board_profiles/notebook.h"
namespace board {
inline constexpr BoardProfile kSiblingProfile = [] {
  BoardProfile P = kNotebookProfile;
  P.Name = "sibling";
  P.PciExpressBase = 0xF0000000;
  return P;
}();
}  // namespace board
)";
  // Listed beside the others.
  const fs::path Profiles = Source / "hw/board_profile.h";
  std::string Text = FileText(Profiles);
  const std::string List = "&kNotebookProfile, &kQemuQ35Profile";
  ASSERT_NE(Text.find(List), std::string::npos);
  Text.replace(Text.find(List), List.size(), List + ", &kSiblingProfile");
  const std::string Include = "#include \"hw/board_profiles/qemu_q35.h\"\n";
  Text.replace(Text.find(Include), Include.size(), Include + "#include \"hw/board_profiles/sibling.h\"\n");
  std::ofstream(Profiles, std::ios::trunc) << Text;

  const fs::path Build = Scratch.Root / "build";
  ASSERT_TRUE(RunStep(ConfigureCommand(Source, Build, " -DZORVIK_BOARD_PROFILE=sibling"), LogOf(Build)))
      << FileText(LogOf(Build));
  EXPECT_FALSE(RunStep(Quoted(ZORVIK_CMAKE_COMMAND) + " --build " + Quoted(Build.string()) + " --target zorvik_driver",
                       LogOf(Build)));
  EXPECT_NE(FileText(LogOf(Build))
                .find("board profile sibling: the PCI Express window (1 MiB per bus) overlaps the PCH private "
                      "configuration window (16 MiB)"),
            std::string::npos)
      << FileText(LogOf(Build));
}

}  // namespace
