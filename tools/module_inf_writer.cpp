// Writes the description of the driver as a prebuilt binary module, in the
// INF form a firmware build reads: its name, file GUID, module type and
// version, and the image and dependency expression files that make it up.
// The files are named as they lie beside the description. The build
// settings compiled into the image are recorded in a user extension section,
// taken from the same definitions the image was compiled with.
//
//   zorvik-module-inf --file-guid <GUID> --base-name <name> --version <text>
//                     --pe32 <file name> --depex <file name> --output <file.inf>
#include <cstdio>
#include <sstream>
#include <string>

#include "driver/load_dependencies.h"
#include "hw/board_profile.h"
#include "tools/byte_buffer.h"
#include "tools/guid_text.h"
#include "tools/tool_options.h"

namespace {

constexpr const char kTool[] = "zorvik-module-inf";

std::string Hex(unsigned Value, int Digits) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "%0*X", Digits, Value);
  return Text;
}

std::string Describe(const tools::Options& Options, const EFI_GUID& FileGuid) {
  std::ostringstream Out;
  Out << "## @file\n"
      << "#  " << Options.at("base-name") << ": the Zorvik notebook platform driver, prebuilt.\n"
      << "#  The dependency expression holds the driver back until all of these are\n"
      << "#  installed:\n";
  for (const LoadDependency& Dependency : kLoadDependencies) {
    Out << "#    " << tools::GuidText(Dependency.Guid) << "  " << Dependency.Name << "\n";
  }
  Out << "##\n"
      << "\n"
      << "[Defines]\n"
      << "  INF_VERSION    = 0x00010005\n"
      << "  BASE_NAME      = " << Options.at("base-name") << "\n"
      << "  FILE_GUID      = " << tools::GuidText(FileGuid) << "\n"
      << "  MODULE_TYPE    = DXE_DRIVER\n"
      << "  VERSION_STRING = " << Options.at("version") << "\n"
      << "\n"
      << "[Binaries.X64]\n"
      << "  PE32|" << Options.at("pe32") << "|*\n"
      << "  DXE_DEPEX|" << Options.at("depex") << "|*\n"
      << "\n"
      << "[UserExtensions.Zorvik.\"BuildSettings\"]\n"
      << "  # The discrete GPU reports subsystem ID " << Hex(board::kDgpuSubsystemId, 8) << "h after ready-to-boot:\n"
      << "  # subsystem " << Hex(board::kDgpuSubsystem, 4) << "h, subsystem vendor "
      << Hex(board::kDgpuSubsystemVendorId, 4) << "h"
      << (board::kDgpuSubsystemVendorId == board::kPlaceholderSubsystemVendorId ? " (the placeholder: no vendor set)"
                                                                                 : "")
      << ".\n"
      << "  ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID = 0x" << Hex(board::kDgpuSubsystemVendorId, 4) << "\n";
  return Out.str();
}

}  // namespace

int main(int argc, char** argv) {
  const auto Options =
      tools::ParseOptions(kTool, argc, argv, {"file-guid", "base-name", "version", "pe32", "depex", "output"});
  if (!Options) return 2;
  const auto FileGuid = tools::ParseGuidText(Options->at("file-guid"));
  if (!FileGuid) {
    std::fprintf(stderr, "%s: %s is not a GUID\n", kTool, Options->at("file-guid").c_str());
    return 2;
  }
  const std::string Text = Describe(*Options, *FileGuid);
  if (!tools::WriteFileBytes(Options->at("output"), tools::Bytes(Text.begin(), Text.end()))) {
    std::fprintf(stderr, "%s: cannot write %s\n", kTool, Options->at("output").c_str());
    return 1;
  }
  return 0;
}
