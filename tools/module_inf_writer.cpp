// Writes the description of the driver as a prebuilt binary module, in the
// INF form a firmware build reads, and the small package declaration it
// names its interfaces from:
// - the module description: its name, file GUID, module type and version;
//   the image, dependency expression and symbol files of the RELEASE and the
//   DEBUG target, which the platform build picks by its build target; the
//   protocols, GUIDs and the PCD entry the image consumes, each with its
//   usage; the build settings compiled into the image, in a user extension
//   section taken from the same definitions the image was compiled with.
// - the package declaration: a C name for each of those GUIDs and the
//   DynamicEx declaration of the boot script control block's PCD entry, so
//   that the platform build puts that entry into its PCD database.
// The files are named as they lie beside the description.
//
//   zorvik-module-inf --file-guid <GUID> --base-name <name> --version <text> --build-number <n>
//                     --package <workspace path of the .dec>
//                     --release-pe32 <file> --release-depex <file> --release-pdb <file>
//                     --debug-pe32 <file> --debug-depex <file> --debug-pdb <file>
//                     --output <file.inf> --declaration <file.dec>
#include <cstdio>
#include <sstream>
#include <string>

#include "driver/load_dependencies.h"
#include "hw/board_profile.h"
#include "tools/byte_buffer.h"
#include "tools/guid_text.h"
#include "tools/module_interfaces.h"
#include "tools/tool_options.h"

namespace {

constexpr const char kTool[] = "zorvik-module-inf";

// The package's own identity; it stays fixed from release to release.
constexpr const char kPackageName[] = "ZorvikPkg";
constexpr const char kPackageGuid[] = "672770FD-C9EF-4A86-AC1F-FD4D5CC0B575";
constexpr const char kPackageVersion[] = "1.0";

std::string Hex(unsigned long long Value, int Digits) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "%0*llX", Digits, Value);
  return Text;
}

// {0xE6F014AB, 0xCB0E, 0x456E, {0x8A, ...}}, the C form a declaration takes.
std::string GuidCText(const EFI_GUID& Guid) {
  std::string Text = "{0x" + Hex(Guid.Data1, 8) + ", 0x" + Hex(Guid.Data2, 4) + ", 0x" + Hex(Guid.Data3, 4) + ", {";
  for (int i = 0; i < 8; ++i) Text += (i ? ", 0x" : "0x") + Hex(Guid.Data4[i], 2);
  return Text + "}}";
}

std::string UsageLine(const tools::Usage& Use) {
  std::string Line = std::string("## ") + Use.Kind;
  if (Use.Type) Line += std::string(" ## ") + Use.Type;
  return Line + " # " + Use.Why;
}

// An entry with one usage carries it behind; one with several has them all
// in front, as the INF format asks.
template <size_t N>
void WriteEntry(std::ostream& Out, const char* Name, const tools::Usage (&Uses)[N]) {
  size_t Count = 0;
  while (Count < N && Uses[Count].Kind) ++Count;
  if (Count == 1) {
    Out << "  " << Name << "  " << UsageLine(Uses[0]) << "\n";
    return;
  }
  for (size_t i = 0; i < Count; ++i) Out << "  " << UsageLine(Uses[i]) << "\n";
  Out << "  " << Name << "\n";
}

std::string PcdName(const tools::ModulePcd& Pcd) { return std::string(Pcd.TokenSpaceCName) + "." + Pcd.CName; }

std::string Describe(const tools::Options& Options, const EFI_GUID& FileGuid) {
  std::ostringstream Out;
  Out << "## @file\n"
      << "#  " << Options.at("base-name") << ": the Zorvik notebook platform driver, prebuilt, as a RELEASE and\n"
      << "#  a DEBUG binary (the DEBUG one writes its decisions to the board's debug UART).\n"
      << "#  The dependency expression holds the driver back until all of these are\n"
      << "#  installed:\n";
  for (const LoadDependency& Dependency : kLoadDependencies) {
    Out << "#    " << tools::GuidText(Dependency.Guid) << "  " << Dependency.Name << "\n";
  }
  Out << "#  PCD tokens 55-58, 61 and 63 of the platform's PCD database are reached by\n"
      << "#  local token number and cannot be named here; the platform contract gives them.\n"
      << "##\n"
      << "\n"
      << "[Defines]\n"
      << "  INF_VERSION    = 0x00010019\n"
      << "  BASE_NAME      = " << Options.at("base-name") << "\n"
      << "  FILE_GUID      = " << tools::GuidText(FileGuid) << "\n"
      << "  MODULE_TYPE    = DXE_DRIVER\n"
      << "  VERSION_STRING = " << Options.at("version") << "\n";
  // A build number above 0 is the firmware files' own, which a platform
  // build would otherwise replace with its default.
  if (Options.at("build-number") != "0") Out << "  BUILD_NUMBER   = " << Options.at("build-number") << "\n";
  Out << "\n"
      << "[Packages]\n"
      << "  " << Options.at("package") << "\n"
      << "\n"
      << "[Binaries.X64]\n";
  for (const char* Target : {"release", "debug"}) {
    const std::string Upper = Target == std::string("release") ? "RELEASE" : "DEBUG";
    const std::string Prefix = std::string(Target) + "-";
    Out << "  PE32|" << Options.at(Prefix + "pe32") << "|" << Upper << "\n"
        << "  DXE_DEPEX|" << Options.at(Prefix + "depex") << "|" << Upper << "\n"
        << "  DISPOSABLE|" << Options.at(Prefix + "pdb") << "|" << Upper << "\n";
  }
  Out << "\n[Protocols]\n";
  for (const tools::ModuleInterface& Protocol : tools::kModuleProtocols) WriteEntry(Out, Protocol.CName, Protocol.Uses);
  Out << "\n[Guids]\n";
  for (const tools::ModuleInterface& Guid : tools::kModuleGuids) WriteEntry(Out, Guid.CName, Guid.Uses);
  Out << "\n[PcdEx]\n";
  WriteEntry(Out, PcdName(tools::kBootScriptControlPcd).c_str(), tools::kBootScriptControlPcd.Uses);
  Out << "\n"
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

std::string Declare() {
  std::ostringstream Out;
  Out << "## @file\n"
      << "#  The C names of the interfaces ZorvikPlatformDxe reaches by GUID, and the\n"
      << "#  PCD entry through which modules carrying the S3 boot script table share it.\n"
      << "##\n"
      << "\n"
      << "[Defines]\n"
      << "  DEC_SPECIFICATION = 0x0001001A\n"
      << "  PACKAGE_NAME      = " << kPackageName << "\n"
      << "  PACKAGE_GUID      = " << kPackageGuid << "\n"
      << "  PACKAGE_VERSION   = " << kPackageVersion << "\n"
      << "\n[Protocols]\n";
  for (const tools::ModuleInterface& Protocol : tools::kModuleProtocols) {
    Out << "  ## " << Protocol.Name << "\n  " << Protocol.CName << " = " << GuidCText(Protocol.Guid) << "\n";
  }
  Out << "\n[Guids]\n";
  for (const tools::ModuleInterface& Guid : tools::kModuleGuids) {
    Out << "  ## " << Guid.Name << "\n  " << Guid.CName << " = " << GuidCText(Guid.Guid) << "\n";
  }
  const tools::ModulePcd& Pcd = tools::kBootScriptControlPcd;
  Out << "\n[PcdsDynamicEx]\n"
      << "  ## Address of the S3 boot script table's control block; 0 until a module creates it.\n"
      << "  " << PcdName(Pcd) << "|0x0|" << Pcd.DatumType << "|0x" << Hex(Pcd.TokenNumber, 8) << "\n";
  return Out.str();
}

bool Write(const std::string& Path, const std::string& Text) {
  if (tools::WriteFileBytes(Path, tools::Bytes(Text.begin(), Text.end()))) return true;
  std::fprintf(stderr, "%s: cannot write %s\n", kTool, Path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const auto Options = tools::ParseOptions(kTool, argc, argv,
                                           {"file-guid", "base-name", "version", "build-number", "package", "release-pe32",
                                            "release-depex", "release-pdb", "debug-pe32", "debug-depex", "debug-pdb",
                                            "output", "declaration"});
  if (!Options) return 2;
  const auto FileGuid = tools::ParseGuidText(Options->at("file-guid"));
  if (!FileGuid) {
    std::fprintf(stderr, "%s: %s is not a GUID\n", kTool, Options->at("file-guid").c_str());
    return 2;
  }
  if (!Write(Options->at("output"), Describe(*Options, *FileGuid))) return 1;
  return Write(Options->at("declaration"), Declare()) ? 0 : 1;
}
