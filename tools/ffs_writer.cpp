// Packs the driver image into a firmware file for a DXE firmware volume: an
// FFS file of type EFI_FV_FILETYPE_DRIVER holding, in this order, the
// dependency expression, the PE32 image, the user-interface name and the
// version.
//
//   zorvik-ffs --file-guid <GUID> --depex <file> --pe32 <file> --ui <name>
//              --version <text> --build-number <n> --output <file.ffs>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/byte_buffer.h"
#include "tools/guid_text.h"
#include "tools/pi_firmware_file.h"
#include "tools/tool_options.h"

namespace {

constexpr const char kTool[] = "zorvik-ffs";

// Sections begin 4-byte aligned from the start of the file; the gap before
// one is filled with zeros.
bool AppendSection(tools::Bytes& File, uint8_t Type, const tools::Bytes& Content) {
  while (File.size() % pi::kSectionAlignment != 0) File.push_back(0);
  const size_t Size = sizeof(pi::EFI_COMMON_SECTION_HEADER) + Content.size();
  if (Size > pi::kMaxSize24) {
    std::fprintf(stderr, "%s: section of type %02Xh is too large for a 24-bit size\n", kTool, Type);
    return false;
  }
  pi::EFI_COMMON_SECTION_HEADER Header{};
  tools::StoreSize24(Header.Size, static_cast<uint32_t>(Size));
  Header.Type = Type;
  tools::AppendObject(File, Header);
  File.insert(File.end(), Content.begin(), Content.end());
  return true;
}

// The header goes in front once the size and the data checksum are known.
bool WriteFileHeader(tools::Bytes& File, const EFI_GUID& Name) {
  if (File.size() > pi::kMaxSize24) {
    std::fprintf(stderr, "%s: the file is too large for a 24-bit size\n", kTool);
    return false;
  }
  pi::EFI_FFS_FILE_HEADER Header{};
  Header.Name = Name;
  Header.Type = pi::EFI_FV_FILETYPE_DRIVER;
  Header.Attributes = pi::FFS_ATTRIB_CHECKSUM;
  tools::StoreSize24(Header.Size, static_cast<uint32_t>(File.size()));
  // Taken while State and the File checksum are still 0.
  Header.IntegrityCheckHeader = tools::Checksum8(reinterpret_cast<const uint8_t*>(&Header), sizeof(Header));
  Header.IntegrityCheckFile = tools::Checksum8(File.data() + sizeof(Header), File.size() - sizeof(Header));
  // A valid file as a volume of erase polarity 0 holds it; whatever builds
  // a volume of erase polarity 1 complements the byte as it places the file.
  Header.State = pi::EFI_FILE_HEADER_CONSTRUCTION | pi::EFI_FILE_HEADER_VALID | pi::EFI_FILE_DATA_VALID;
  std::memcpy(File.data(), &Header, sizeof(Header));
  return true;
}

// The strings become UCS-2 character by character.
bool IsPrintableAscii(const std::string& Text) {
  for (const char Character : Text) {
    if (Character < 0x20 || Character > 0x7E) return false;
  }
  return !Text.empty();
}

}  // namespace

int main(int argc, char** argv) {
  const auto Options =
      tools::ParseOptions(kTool, argc, argv, {"file-guid", "depex", "pe32", "ui", "version", "build-number", "output"});
  if (!Options) return 2;

  const auto Name = tools::ParseGuidText(Options->at("file-guid"));
  if (!Name) {
    std::fprintf(stderr, "%s: %s is not a GUID\n", kTool, Options->at("file-guid").c_str());
    return 2;
  }
  const std::string& BuildNumberText = Options->at("build-number");
  char* End = nullptr;
  const unsigned long BuildNumber = std::strtoul(BuildNumberText.c_str(), &End, 0);
  if (BuildNumberText.empty() || *End != '\0' || BuildNumber > 0xFFFF) {
    std::fprintf(stderr, "%s: build number %s does not fit 16 bits\n", kTool, BuildNumberText.c_str());
    return 2;
  }
  if (!IsPrintableAscii(Options->at("ui")) || !IsPrintableAscii(Options->at("version"))) {
    std::fprintf(stderr, "%s: the name and the version must be printable ASCII\n", kTool);
    return 2;
  }
  const auto Depex = tools::ReadFileBytes(Options->at("depex"));
  const auto Pe32 = tools::ReadFileBytes(Options->at("pe32"));
  if (!Depex || !Pe32) {
    std::fprintf(stderr, "%s: cannot read %s\n", kTool, (Depex ? Options->at("pe32") : Options->at("depex")).c_str());
    return 1;
  }

  tools::Bytes UserInterface;
  tools::AppendUcs2(UserInterface, Options->at("ui"));
  tools::Bytes Version;
  tools::AppendObject(Version, static_cast<uint16_t>(BuildNumber));
  tools::AppendUcs2(Version, Options->at("version"));

  tools::Bytes File(sizeof(pi::EFI_FFS_FILE_HEADER), 0);
  if (!AppendSection(File, pi::EFI_SECTION_DXE_DEPEX, *Depex) || !AppendSection(File, pi::EFI_SECTION_PE32, *Pe32) ||
      !AppendSection(File, pi::EFI_SECTION_USER_INTERFACE, UserInterface) ||
      !AppendSection(File, pi::EFI_SECTION_VERSION, Version) || !WriteFileHeader(File, *Name)) {
    return 1;
  }
  if (!tools::WriteFileBytes(Options->at("output"), File)) {
    std::fprintf(stderr, "%s: cannot write %s\n", kTool, Options->at("output").c_str());
    return 1;
  }
  return 0;
}
