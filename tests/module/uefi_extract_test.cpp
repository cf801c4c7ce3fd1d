// The firmware volumes as a firmware parser of another project reads them:
// UEFIExtract, the command-line extractor of UEFITool, unpacks a copy of each
// volume. Its report must list one DXE driver with our name GUID and name and
// the four sections in order, its notes on the volume and the file must show
// valid checksums and the State erase polarity 1 stores, the sections it
// unpacks must be ours byte for byte, and it must print nothing but the note
// that a DXE volume carries no volume top file. The same comparison is shown
// to fail on damaged copies.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/module/module_files.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

struct BuiltModule {
  const char* UiName;
  const char* FileGuid;
  const char* Volume;
  const char* FirmwareFile;
  const char* Depex;
  const char* Image;
};

const BuiltModule kModules[] = {
    {"ZorvikPlatformDxe", ZORVIK_FILE_GUID, ZORVIK_FV_FILE, ZORVIK_FFS_FILE, ZORVIK_DEPEX_FILE, ZORVIK_DRIVER_IMAGE},
    {"ZorvikPlatformDxeQemuQ35", ZORVIK_FILE_GUID, ZORVIK_QEMU_Q35_FV_FILE, ZORVIK_QEMU_Q35_FFS_FILE,
     ZORVIK_QEMU_Q35_DEPEX_FILE, ZORVIK_QEMU_Q35_DRIVER_IMAGE},
    {"ZorvikPlatformDxe", ZORVIK_FILE_GUID, ZORVIK_DEBUG_FV_FILE, ZORVIK_DEBUG_FFS_FILE,
     ZORVIK_DEBUG_DEPEX_FILE, ZORVIK_DEBUG_DRIVER_IMAGE},
};

// The volume top file holds the reset vector and lies only in the volume at
// the top of a boot flash; UEFIExtract notes its absence in any other volume.
constexpr const char kExpectedMessages[] = "parse: not a single Volume Top File is found, the image may be corrupted\n";

constexpr size_t kVolumeHeaderLength = 72;
constexpr size_t kFileHeaderSize = 24;
constexpr size_t kSectionHeaderSize = 4;

// What UEFIExtract made of a volume.
struct Extraction {
  int Status;
  std::string Messages;
  std::vector<std::string> ReportRows;      // "Type | Subtype | Base | Size | Name", the CRC32 column left out
  std::map<std::string, std::string> Dump;  // unpacked file name to content
};

std::string Trim(const std::string& Text) {
  size_t First = 0, End = Text.size();
  while (First < End && std::isspace(static_cast<unsigned char>(Text[First]))) ++First;
  while (End > First && std::isspace(static_cast<unsigned char>(Text[End - 1]))) --End;
  return Text.substr(First, End - First);
}

std::string ReadText(const fs::path& Path) {
  const Bytes Content = module::FileBytes(Path.string());
  return std::string(Content.begin(), Content.end());
}

// The report's rows below its heading, each cell trimmed.
std::vector<std::string> ReportRows(const std::string& Report) {
  constexpr size_t kCrc32Column = 4;
  std::vector<std::string> Rows;
  std::istringstream Lines(Report);
  std::string Line;
  std::getline(Lines, Line);
  while (std::getline(Lines, Line)) {
    std::istringstream Cells(Line);
    std::string Cell, Row;
    for (size_t Column = 0; std::getline(Cells, Cell, '|'); ++Column) {
      if (Column == kCrc32Column) continue;
      Row += (Row.empty() ? "" : " | ") + Trim(Cell);
    }
    Rows.push_back(Row);
  }
  return Rows;
}

// Unpacks a copy of the volume in a directory of its own, removed afterwards.
Extraction Extract(const Bytes& Volume) {
  std::string Directory = (fs::temp_directory_path() / "zorvik-uefi-extract-XXXXXX").string();
  if (mkdtemp(Directory.data()) == nullptr) throw std::runtime_error("cannot make a directory for UEFIExtract");
  const fs::path Copy = fs::path(Directory) / "volume.fv";
  {
    std::FILE* Out = std::fopen(Copy.c_str(), "wb");
    if (Out == nullptr || std::fwrite(Volume.data(), 1, Volume.size(), Out) != Volume.size()) {
      throw std::runtime_error("cannot write " + Copy.string());
    }
    std::fclose(Out);
  }

  Extraction Result;
  const std::string Command = std::string("'") + ZORVIK_UEFI_EXTRACT + "' '" + Copy.string() + "' unpack 2>&1";
  std::FILE* Output = popen(Command.c_str(), "r");
  if (Output == nullptr) throw std::runtime_error("cannot run " + Command);
  char Buffer[4096];
  for (size_t Read; (Read = std::fread(Buffer, 1, sizeof(Buffer), Output)) > 0;) Result.Messages.append(Buffer, Read);
  Result.Status = pclose(Output);

  const fs::path Report = Copy.string() + ".report.txt";
  if (fs::exists(Report)) Result.ReportRows = ReportRows(ReadText(Report));
  const fs::path Dump = Copy.string() + ".dump";
  if (fs::is_directory(Dump)) {
    for (const fs::directory_entry& Entry : fs::directory_iterator(Dump)) {
      Result.Dump[Entry.path().filename().string()] = ReadText(Entry.path());
    }
  }
  fs::remove_all(Directory);
  return Result;
}

std::string Hex(uint64_t Value, int Digits) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "%0*llX", Digits, static_cast<unsigned long long>(Value));
  return Text;
}

size_t AlignUp(size_t Value, size_t Alignment) { return (Value + Alignment - 1) / Alignment * Alignment; }

std::string Ucs2(const std::string& Text) {
  std::string Out;
  for (const char Character : Text) Out += std::string{Character, '\0'};
  return Out + std::string(2, '\0');
}

std::string UpperCase(std::string Text) {
  for (char& Character : Text) Character = static_cast<char>(std::toupper(static_cast<unsigned char>(Character)));
  return Text;
}

// Every way the extraction differs from what the module's own files say it
// must find; empty when UEFIExtract reads the volume as we wrote it.
std::vector<std::string> Disagreements(const Extraction& Found, const BuiltModule& Module) {
  const Bytes Volume = module::FileBytes(Module.Volume);
  const Bytes File = module::FileBytes(Module.FirmwareFile);
  const Bytes Depex = module::FileBytes(Module.Depex);
  const Bytes Image = module::FileBytes(Module.Image);
  const std::string Guid = UpperCase(Module.FileGuid);
  const std::string Ui = Module.UiName;
  std::vector<std::string> Differences;

  if (Found.Status != 0) Differences.push_back("UEFIExtract exited with " + std::to_string(Found.Status));
  if (Found.Messages != kExpectedMessages) Differences.push_back("UEFIExtract printed:\n" + Found.Messages);

  // The report: where each item lies in the volume and how large it is.
  struct Item {
    const char* Type;
    const char* Subtype;
    size_t Size;
    std::string Name;
  };
  const Item kSections[] = {
      {"Section", "DXE dependency", kSectionHeaderSize + Depex.size(), "--- DXE dependency section"},
      {"Section", "PE32 image", kSectionHeaderSize + Image.size(), "--- PE32 image section"},
      {"Section", "UI", kSectionHeaderSize + 2 * (Ui.size() + 1), "--- UI section"},
      {"Section", "Version", kSectionHeaderSize + 2 + 2 * (std::string(ZORVIK_MODULE_VERSION).size() + 1),
       "--- Version section"},
  };
  auto Row = [](const char* Type, const char* Subtype, size_t Base, size_t Size, const std::string& Name) {
    return std::string(Type) + " | " + Subtype + " | " + Hex(Base, 8) + " | " + Hex(Size, 8) + " | " + Name;
  };
  std::vector<std::string> Expected = {
      Row("Image", "UEFI", 0, Volume.size(), "UEFI image"),
      Row("Volume", "FFSv2", 0, Volume.size(), "- 8C8CE578-8A3D-4F1C-9935-896185C32DD3"),
      Row("File", "DXE driver", kVolumeHeaderLength, File.size(), "-- " + Guid + " | " + Ui),
  };
  size_t Base = kVolumeHeaderLength + kFileHeaderSize;
  for (const Item& Section : kSections) {
    Base = AlignUp(Base, 4);
    Expected.push_back(Row(Section.Type, Section.Subtype, Base, Section.Size, Section.Name));
    Base += Section.Size;
  }
  const size_t FreeSpace = AlignUp(kVolumeHeaderLength + File.size(), 8);
  if (FreeSpace < Volume.size()) {
    Expected.push_back(Row("Free space", "", FreeSpace, Volume.size() - FreeSpace, "-- Volume free space"));
  }
  if (Found.ReportRows != Expected) {
    std::string Text = "report rows:";
    for (const std::string& Line : Found.ReportRows) Text += "\n  " + Line;
    Differences.push_back(Text);
  }

  // The notes on the volume and the file: the values of their headers.
  auto ExpectLines = [&](const std::string& Name, const std::vector<std::string>& Lines) {
    const auto Note = Found.Dump.find(Name);
    if (Note == Found.Dump.end()) {
      Differences.push_back("no " + Name);
      return;
    }
    for (const std::string& Line : Lines) {
      if (Note->second.find("\n" + Line + "\n") == std::string::npos) {
        Differences.push_back(Name + " lacks \"" + Line + "\":\n" + Note->second);
      }
    }
  };
  ExpectLines("Volume_FFSv2_8C8CE578-8A3D-4F1C-9935-896185C32DD3_info.txt",
              {"Signature: _FVH", "Header size: 48h (72)", "Revision: 2", "Attributes: 00030E06h", "Erase polarity: 1",
               "Checksum: " + Hex(Volume[50] | Volume[51] << 8, 4) + "h, valid"});
  const std::string Stem = Guid + "_" + Ui;
  ExpectLines("File_DXE_driver_" + Stem + "_info.txt",
              {"Text: " + Ui, "File GUID: " + Guid, "Type: 07h", "Attributes: 40h", "State: F8h",
               "Header checksum: " + Hex(File[16], 2) + "h, valid", "Data checksum: " + Hex(File[17], 2) + "h, valid"});
  ExpectLines("Section_Version_" + Stem + "_info.txt", {"Build number: " + std::to_string(ZORVIK_MODULE_BUILD_NUMBER),
                                                        std::string("Version string: ") + ZORVIK_MODULE_VERSION});

  // The sections' contents as UEFIExtract cut them out (it counts a version
  // section's build number as part of its header).
  const std::pair<const char*, std::string> kBodies[] = {
      {"Section_DXE_dependency_", std::string(Depex.begin(), Depex.end())},
      {"Section_PE32_image_", std::string(Image.begin(), Image.end())},
      {"Section_UI_", Ucs2(Ui)},
      {"Section_Version_", Ucs2(ZORVIK_MODULE_VERSION)},
  };
  for (const auto& [Prefix, Content] : kBodies) {
    const std::string Name = Prefix + Stem + "_body.bin";
    const auto Body = Found.Dump.find(Name);
    if (Body == Found.Dump.end() || Body->second != Content) Differences.push_back(Name + " is missing or differs");
  }
  return Differences;
}

std::string Joined(const std::vector<std::string>& Lines) {
  std::string Text;
  for (const std::string& Line : Lines) Text += Line + "\n";
  return Text;
}

TEST(UefiExtract, FindsOneDxeDriverWithItsFourSectionsAndNothingAmiss) {
  for (const BuiltModule& Module : kModules) {
    SCOPED_TRACE(Module.Volume);
    EXPECT_EQ(Joined(Disagreements(Extract(module::FileBytes(Module.Volume)), Module)), "");
  }
}

TEST(UefiExtract, ComplainsAboutADamagedVolume) {
  const BuiltModule& Module = kModules[0];
  const Bytes Built = module::FileBytes(Module.Volume);
  constexpr size_t kFileState = kVolumeHeaderLength + 23;
  const struct {
    const char* What;
    std::function<void(Bytes&)> Apply;
    const char* Complaint;
  } kCases[] = {
      {"the volume header checksum one off", [](Bytes& V) { ++V[50]; }, "volume header checksum is invalid"},
      // UEFIExtract has no message for a State; its note shows the byte.
      {"the State as erase polarity 0 stores it", [](Bytes& V) { V[kFileState] = 0x07; }, "lacks \"State: F8h\""},
      {"the file marked deleted", [](Bytes& V) { V[kFileState] = 0xE8; }, "lacks \"State: F8h\""},
      {"a bit of the file's name flipped", [](Bytes& V) { V[kVolumeHeaderLength + 3] ^= 0x10; },
       "invalid header checksum"},
      {"a bit of the image flipped", [](Bytes& V) { V[kVolumeHeaderLength + 0x200] ^= 0x01; }, "invalid data checksum"},
      {"a byte of the free space programmed", [](Bytes& V) { V[V.size() - 1] = 0x00; },
       "non-UEFI data found in volume's free space"},
  };
  for (const auto& Case : kCases) {
    SCOPED_TRACE(Case.What);
    Bytes Damaged = Built;
    Case.Apply(Damaged);
    const std::string Found = Joined(Disagreements(Extract(Damaged), Module));
    EXPECT_NE(Found.find(Case.Complaint), std::string::npos) << Found;
  }
}

}  // namespace
