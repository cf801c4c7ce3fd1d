// The images the firmware build links, read back as a UEFI loader and a
// reviewer would read them: headers, sections, directories, relocations and
// the code itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/image/disassembly.h"
#include "tests/image/link_map.h"
#include "tests/image/pe_image.h"
#include "tests/image/stack_usage.h"

namespace {

using pe::Instruction;
using pe::LinkMap;
using pe::PeImage;

struct ImageUnderTest {
  const char* Name;
  const char* ImageFile;
  const char* MapFile;
  uint16_t Subsystem;
  const char* EntrySymbol;
};

void PrintTo(const ImageUnderTest& Image, std::ostream* Out) { *Out << Image.Name; }

const ImageUnderTest kDriverImage = {"ZorvikPlatformDxe", ZORVIK_DRIVER_IMAGE, ZORVIK_DRIVER_MAP,
                                     pe::IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER, "DriverImageEntry"};
const ImageUnderTest kDebugDriverImage = {"ZorvikPlatformDxeDebug", ZORVIK_DEBUG_DRIVER_IMAGE, ZORVIK_DEBUG_DRIVER_MAP,
                                          pe::IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER, "DriverImageEntry"};
const ImageUnderTest kProbeImage = {"ToolchainProbe", ZORVIK_PROBE_IMAGE, ZORVIK_PROBE_MAP,
                                    pe::IMAGE_SUBSYSTEM_EFI_APPLICATION, "ProbeEntry"};

constexpr uint32_t kPageSize = 4096;

std::vector<Instruction> CodeOf(const ImageUnderTest& Image) {
  return pe::Disassemble(ZORVIK_LLVM_OBJDUMP, Image.ImageFile);
}

// Every 8-byte value, at any byte position in the data sections, that points
// into the image itself: each is an absolute address the loader has to adjust
// when it places the image elsewhere. (Code reaches the image RIP-relative.)
std::vector<uint32_t> AbsoluteAddressRvas(const PeImage& Image) {
  const uint64_t Base = Image.OptionalHeader().ImageBase;
  const uint64_t End = Base + Image.OptionalHeader().SizeOfImage;
  std::vector<uint32_t> Rvas;
  for (const pe::IMAGE_SECTION_HEADER& Section : Image.SectionHeaders()) {
    if ((Section.Characteristics & pe::IMAGE_SCN_MEM_EXECUTE) != 0) continue;
    const uint32_t Loaded = std::min(Section.VirtualSize, Section.SizeOfRawData);
    for (uint32_t Offset = 0; Offset + sizeof(uint64_t) <= Loaded; ++Offset) {
      const auto Value = Image.ReadAtRva<uint64_t>(Section.VirtualAddress + Offset);
      if (Value >= Base && Value < End) Rvas.push_back(Section.VirtualAddress + Offset);
    }
  }
  return Rvas;
}

bool HasDir64RelocationAt(const std::vector<pe::BaseRelocation>& Relocations, uint32_t Rva) {
  for (const pe::BaseRelocation& Relocation : Relocations) {
    if (Relocation.Type == pe::IMAGE_REL_BASED_DIR64 && Relocation.Rva == Rva) return true;
  }
  return false;
}

class FirmwareImage : public testing::TestWithParam<ImageUnderTest> {};

TEST_P(FirmwareImage, HeadersDescribeX64UefiImageOfItsSubsystem) {
  const PeImage Image = PeImage::FromFile(GetParam().ImageFile);
  EXPECT_EQ(Image.DosHeader().e_magic, pe::IMAGE_DOS_SIGNATURE);
  EXPECT_EQ(Image.NtHeaders().Signature, pe::IMAGE_NT_SIGNATURE);
  EXPECT_EQ(Image.NtHeaders().FileHeader.Machine, pe::IMAGE_FILE_MACHINE_AMD64);
  EXPECT_NE(Image.NtHeaders().FileHeader.Characteristics & pe::IMAGE_FILE_EXECUTABLE_IMAGE, 0);
  EXPECT_EQ(Image.OptionalHeader().Magic, pe::IMAGE_NT_OPTIONAL_HDR64_MAGIC);
  EXPECT_EQ(Image.OptionalHeader().Subsystem, GetParam().Subsystem);
}

TEST_P(FirmwareImage, EntryPointIsTheEntrySymbolInExecutableCode) {
  const PeImage Image = PeImage::FromFile(GetParam().ImageFile);
  const LinkMap Map = LinkMap::FromFile(GetParam().MapFile);
  const uint32_t Entry = Image.OptionalHeader().AddressOfEntryPoint;
  EXPECT_EQ(Entry, Map.RvaOf(GetParam().EntrySymbol));
  const pe::IMAGE_SECTION_HEADER* Section = Image.SectionContaining(Entry);
  ASSERT_NE(Section, nullptr);
  EXPECT_NE(Section->Characteristics & pe::IMAGE_SCN_MEM_EXECUTE, 0u);
}

// The firmware can then map each section with its own page attributes.
TEST_P(FirmwareImage, SectionsArePageAlignedAndNeverWritableAndExecutable) {
  const PeImage Image = PeImage::FromFile(GetParam().ImageFile);
  EXPECT_EQ(Image.OptionalHeader().SectionAlignment, kPageSize);
  EXPECT_NE(Image.OptionalHeader().DllCharacteristics & pe::IMAGE_DLLCHARACTERISTICS_NX_COMPAT, 0);
  for (const pe::IMAGE_SECTION_HEADER& Section : Image.SectionHeaders()) {
    const std::string Name = PeImage::SectionName(Section);
    EXPECT_EQ(Section.VirtualAddress % kPageSize, 0u) << Name;
    const uint32_t WritableAndExecutable = pe::IMAGE_SCN_MEM_WRITE | pe::IMAGE_SCN_MEM_EXECUTE;
    EXPECT_NE(Section.Characteristics & WritableAndExecutable, WritableAndExecutable) << Name;
  }
}

TEST_P(FirmwareImage, EveryAbsoluteAddressCarriesABaseRelocation) {
  const PeImage Image = PeImage::FromFile(GetParam().ImageFile);
  EXPECT_NE(Image.OptionalHeader().DllCharacteristics & pe::IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE, 0);
  EXPECT_EQ(Image.NtHeaders().FileHeader.Characteristics & pe::IMAGE_FILE_RELOCS_STRIPPED, 0);

  const std::vector<pe::BaseRelocation> Relocations = Image.BaseRelocations();
  for (const pe::BaseRelocation& Relocation : Relocations) {
    if (Relocation.Type == pe::IMAGE_REL_BASED_ABSOLUTE) continue;  // block padding
    EXPECT_EQ(Relocation.Type, pe::IMAGE_REL_BASED_DIR64) << "at RVA " << std::hex << Relocation.Rva;
    EXPECT_NE(Image.SectionContaining(Relocation.Rva), nullptr) << "at RVA " << std::hex << Relocation.Rva;
  }
  for (const uint32_t Rva : AbsoluteAddressRvas(Image)) {
    EXPECT_TRUE(HasDir64RelocationAt(Relocations, Rva)) << "address stored at RVA " << std::hex << Rva;
  }
}

TEST_P(FirmwareImage, NeedsNoImportsThreadLocalStorageOrStaticInitializers) {
  const PeImage Image = PeImage::FromFile(GetParam().ImageFile);
  const LinkMap Map = LinkMap::FromFile(GetParam().MapFile);
  for (const size_t Directory : {pe::IMAGE_DIRECTORY_ENTRY_IMPORT, pe::IMAGE_DIRECTORY_ENTRY_IAT,
                                 pe::IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT, pe::IMAGE_DIRECTORY_ENTRY_TLS}) {
    EXPECT_EQ(Image.Directory(Directory).Size, 0u) << "data directory " << Directory;
  }
  // Static constructors are reached through pointers in .CRT$XC*, TLS
  // callbacks through .CRT$XL*; nothing in the firmware would call them.
  const std::regex RuntimeSection(R"(^\.(CRT|tls)(\$.*)?$)");
  for (const pe::IMAGE_SECTION_HEADER& Section : Image.SectionHeaders()) {
    EXPECT_FALSE(std::regex_match(PeImage::SectionName(Section), RuntimeSection)) << PeImage::SectionName(Section);
  }
  for (const std::string& Contribution : Map.SectionContributions()) {
    EXPECT_FALSE(std::regex_match(Contribution, RuntimeSection)) << Contribution;
  }
}

TEST_P(FirmwareImage, CodeUsesGeneralPurposeRegistersOnly) {
  const std::regex FloatingPointRegister(R"(%(xmm|ymm|zmm|mm|st|k[0-7]\b))");
  const std::regex FloatingPointMnemonic(R"(^(f|v?(ld|st)mxcsr|vzero))");
  std::vector<std::string> Offenders;
  for (const Instruction& Op : CodeOf(GetParam())) {
    if (std::regex_search(Op.Operands, FloatingPointRegister) || std::regex_search(Op.Mnemonic, FloatingPointMnemonic)) {
      Offenders.push_back(Op.Text());
    }
  }
  EXPECT_TRUE(Offenders.empty()) << testing::PrintToString(Offenders);
}

// A probed frame is allocated as "mov $size, %eax; call __chkstk;
// sub %rax, %rsp": the probe would have to be linked in, and the allocation
// that follows it has a shape of its own.
TEST_P(FirmwareImage, AllocatesStackWithoutProbing) {
  const LinkMap Map = LinkMap::FromFile(GetParam().MapFile);
  const std::regex StackProbeName("chkstk|alloca_probe|probestack", std::regex::icase);
  for (const pe::MapSymbol& Symbol : Map.AllSymbols()) {
    EXPECT_FALSE(std::regex_search(Symbol.Name, StackProbeName)) << Symbol.Name;
  }
  for (const Instruction& Op : CodeOf(GetParam())) {
    EXPECT_FALSE(Op.Mnemonic == "subq" && Op.Operands == "%rax, %rsp") << "at " << std::hex << Op.Address;
  }
}

// The deepest stack use the figures report gives is sound only when every
// frame on every path from every root is known: no RSP move of unknown size,
// no unbalanced return, no recursion.
TEST_P(FirmwareImage, StackUseIsKnownOnEveryPathFromEveryRoot) {
  const PeImage Image = PeImage::FromFile(GetParam().ImageFile);
  const LinkMap Map = LinkMap::FromFile(GetParam().MapFile);
  const pe::StackUsage Stack(Image, Map, CodeOf(GetParam()));
  const uint64_t Entry = Image.OptionalHeader().ImageBase + Map.RvaOf(GetParam().EntrySymbol);
  EXPECT_EQ(Stack.RootAddresses().count(Entry), 1u);
  for (const uint64_t Root : Stack.RootAddresses()) {
    EXPECT_NO_THROW(Stack.DeepestFrom(Root)) << Stack.NameAt(Root);
  }
}

INSTANTIATE_TEST_SUITE_P(Built, FirmwareImage, testing::Values(kDriverImage, kDebugDriverImage, kProbeImage),
                         [](const testing::TestParamInfo<ImageUnderTest>& Info) { return Info.param.Name; });

TEST(ToolchainProbe, AddressInDataIsFixedUpByDir64Relocation) {
  const PeImage Image = PeImage::FromFile(kProbeImage.ImageFile);
  const LinkMap Map = LinkMap::FromFile(kProbeImage.MapFile);
  const auto Slot = static_cast<uint32_t>(Map.RvaOf("ProbeEntryAddress"));

  EXPECT_GT(Image.Directory(pe::IMAGE_DIRECTORY_ENTRY_BASERELOC).Size, 0u);
  EXPECT_TRUE(HasDir64RelocationAt(Image.BaseRelocations(), Slot));
  EXPECT_EQ(Image.ReadAtRva<uint64_t>(Slot), Image.OptionalHeader().ImageBase + Map.RvaOf("ProbeEntry"));
  // The scan that holds the driver image to the same rule sees this slot.
  const std::vector<uint32_t> Found = AbsoluteAddressRvas(Image);
  EXPECT_NE(std::find(Found.begin(), Found.end(), Slot), Found.end());
}

// The probe's entry is a register move and a return: only the return address.
TEST(ToolchainProbe, StackUseOfALeafIsItsReturnAddress) {
  const PeImage Image = PeImage::FromFile(kProbeImage.ImageFile);
  const LinkMap Map = LinkMap::FromFile(kProbeImage.MapFile);
  const pe::StackUsage Stack(Image, Map, CodeOf(kProbeImage));
  const pe::StackUse Use = Stack.DeepestFrom(Image.OptionalHeader().ImageBase + Map.RvaOf("ProbeEntry"));
  EXPECT_EQ(Use.Bytes, 8u);
  EXPECT_EQ(Use.Path, std::vector<std::string>{"ProbeEntry"});
}

// Every byte of the image is flash in the firmware volume it goes into.
TEST(DriverImage, FitsItsBudgetOf16KiB) {
  EXPECT_LE(std::filesystem::file_size(kDriverImage.ImageFile), 16u * 1024);
}

// The debug image carries the formatter and the texts of every line; a
// bring-up flash has room for it, and it still has a budget.
TEST(DebugDriverImage, FitsItsBudgetOf40KiB) {
  EXPECT_LE(std::filesystem::file_size(kDebugDriverImage.ImageFile), 40u * 1024);
}

std::string FileText(const char* Path) {
  std::ifstream File(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(File), {});
}

// The log calls compile to nothing in the release image: none of the texts
// of the debug image's lines is left in it. A text is a run of printable
// bytes with a conversion in it, NUL-terminated, as the compiler lays out the
// format strings.
TEST(DebugDriverImage, ReleaseImageHoldsNoneOfItsLineTexts) {
  const std::string Debug = FileText(kDebugDriverImage.ImageFile);
  const std::string Release = FileText(kDriverImage.ImageFile);
  const std::regex Format(R"([\x20-\x7E]*%[0-9l]*[sducxX][\x20-\x7E]*)");
  std::vector<std::string> Texts;
  for (auto It = std::sregex_iterator(Debug.begin(), Debug.end(), Format); It != std::sregex_iterator(); ++It) {
    const std::string Text = It->str();
    const size_t End = It->position() + Text.size();
    if (Text.size() >= 8 && End < Debug.size() && Debug[End] == '\0') Texts.push_back(Text);
  }
  EXPECT_NE(std::find(Texts.begin(), Texts.end(), "returns %s: the driver stays resident"), Texts.end());
  for (const std::string& Text : Texts) EXPECT_EQ(Release.find(Text), std::string::npos) << Text;
}

// EFI_STATUS is a one-member aggregate standing in for the firmware's UINTN:
// it must come back in RAX with the arguments in RCX, RDX, ... unshifted.
TEST(ToolchainProbe, EfiStatusIsReturnedInRax) {
  const PeImage Image = PeImage::FromFile(kProbeImage.ImageFile);
  const LinkMap Map = LinkMap::FromFile(kProbeImage.MapFile);
  const uint64_t Entry = Image.OptionalHeader().ImageBase + Map.RvaOf("ProbeEntry");

  std::vector<std::string> EntryCode;
  for (const Instruction& Op : CodeOf(kProbeImage)) {
    if (Op.Address < Entry) continue;
    EntryCode.push_back(Op.Text());
    if (Op.Mnemonic == "retq") break;
  }
  EXPECT_EQ(EntryCode, (std::vector<std::string>{"movq %rcx, %rax", "retq"}));
}

}  // namespace
