// Where the bytes of a firmware image go and how deep its code uses the
// stack, read from the image, its link map and its machine code.
//
//   zorvik-image-figures <image.efi> <image.map> <llvm-objdump> [count]
//
// Symbol sizes run to the next symbol of the same section (or the section's
// end), so they include any alignment padding after a symbol.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/image/disassembly.h"
#include "tests/image/link_map.h"
#include "tests/image/pe_image.h"
#include "tests/image/stack_usage.h"

namespace {

// "?PciConfigRead32@hw@@YAI_K@Z" reads "hw::PciConfigRead32": the qualified
// name of a Microsoft-mangled symbol without its signature.
std::string Readable(const std::string& Symbol) {
  // These two prefixes also begin with '?', so they must be handled before the general path below.
  // Every comparison operator comes out as plain "operator==", without its scope.
  if (Symbol.rfind("??_C@", 0) == 0) return "(string literal)";
  if (Symbol.rfind("??8@", 0) == 0) return "operator==";
  if (Symbol.empty() || Symbol[0] != '?') return Symbol;
  // The qualified name lies between the leading '?' and the first "@@"; what follows encodes the
  // signature. For the example above this leaves "PciConfigRead32@hw".
  const std::string Qualified = Symbol.substr(1, Symbol.find("@@") - 1);
  std::string Name;
  // Mangled names put the innermost scope first, so the parts are taken from the right: "hw", then
  // "PciConfigRead32", joined by "::". End moves to the '@' just handled and becomes 0 once no '@'
  // is left, which ends the loop.
  for (size_t End = Qualified.size(), At; End > 0; End = At == std::string::npos ? 0 : At) {
    At = Qualified.rfind('@', End - 1);
    const size_t Start = At == std::string::npos ? 0 : At + 1;
    const std::string Part = Qualified.substr(Start, End - Start);
    Name += (Name.empty() ? "" : "::") + (Part.rfind("?A0x", 0) == 0 ? "(anonymous)" : Part);
  }
  return Name;
}

// Makes each name in a joined list readable by itself and keeps the separators. Needed because
// symbols that share an address are carried as one string, such as "A = B".
std::string Readable(const std::string& Names, const char* Separator) {
  std::string Out;
  for (size_t Start = 0; Start <= Names.size();) {
    size_t End = Names.find(Separator, Start);
    if (End == std::string::npos) End = Names.size();
    Out += (Out.empty() ? "" : Separator) + Readable(Names.substr(Start, End - Start));
    Start = End + std::char_traits<char>::length(Separator);
  }
  return Out;
}

// One address of the image: Name holds every symbol found there, joined by " = ".
struct SizedSymbol {
  std::string Name;
  std::string Section;
  uint64_t Size;
};

// The size of a symbol is the distance to the next higher symbol address, cut off at the end of
// its section. In a section at 1000h with a virtual size of 500h, symbols at 1000h and 1040h get
// 40h and 4C0h bytes.
std::vector<SizedSymbol> SymbolSizes(const pe::PeImage& Image, const pe::LinkMap& Map) {
  std::map<uint64_t, std::string> ByRva;
  for (const pe::MapSymbol& Symbol : Map.AllSymbols()) {
    // Symbols at the same address share one entry, so their bytes are listed once.
    std::string& Name = ByRva[Symbol.Rva];
    Name += (Name.empty() ? "" : " = ") + Symbol.Name;
  }
  std::vector<SizedSymbol> Sized;
  for (auto It = ByRva.begin(); It != ByRva.end(); ++It) {
    const pe::IMAGE_SECTION_HEADER* Section = Image.SectionContaining(static_cast<uint32_t>(It->first));
    // An address outside every section has no end to measure to, so it is left out.
    if (Section == nullptr) continue;
    uint64_t End = uint64_t{Section->VirtualAddress} + Section->VirtualSize;
    const auto Next = std::next(It);
    if (Next != ByRva.end() && Next->first < End) End = Next->first;
    Sized.push_back({It->second, pe::PeImage::SectionName(*Section), End - It->first});
  }
  // Largest first; PrintLargest relies on this order to stop after Count entries.
  std::sort(Sized.begin(), Sized.end(), [](const SizedSymbol& A, const SizedSymbol& B) { return A.Size > B.Size; });
  return Sized;
}

// Prints the first Count entries that lie in executable sections if Code is true, or in the other
// sections if it is false. The section is found again by name, because SizedSymbol keeps no
// header.
void PrintLargest(const std::vector<SizedSymbol>& Sized, bool Code, const pe::PeImage& Image, size_t Count) {
  size_t Printed = 0;
  for (const SizedSymbol& Symbol : Sized) {
    bool IsCode = false;
    for (const pe::IMAGE_SECTION_HEADER& Section : Image.SectionHeaders()) {
      if (pe::PeImage::SectionName(Section) == Symbol.Section) {
        IsCode = (Section.Characteristics & pe::IMAGE_SCN_MEM_EXECUTE) != 0;
      }
    }
    if (IsCode != Code || Printed == Count) continue;
    ++Printed;
    std::printf("  %6llu  %-7s %s\n", static_cast<unsigned long long>(Symbol.Size), Symbol.Section.c_str(),
                Readable(Symbol.Name, " = ").c_str());
  }
}

}  // namespace

// Returns 2 for a wrong number of arguments, 1 when reading or analysing an input throws, and 0
// after a full report.
int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: zorvik-image-figures <image.efi> <image.map> <llvm-objdump> [count]\n");
    return 2;
  }
  const size_t Count = argc == 5 ? std::stoul(argv[4]) : 12;
  try {
    const pe::PeImage Image = pe::PeImage::FromFile(argv[1]);
    // The map has to come from the same link as the image, since its addresses are looked up in
    // the image's sections.
    const pe::LinkMap Map = pe::LinkMap::FromFile(argv[2]);
    const auto FileSize = std::filesystem::file_size(argv[1]);
    const auto& Header = Image.OptionalHeader();

    std::printf("%s: %llu bytes in the file, %u bytes once loaded\n", std::filesystem::path(argv[1]).filename().c_str(),
                static_cast<unsigned long long>(FileSize), Header.SizeOfImage);
    std::printf("\nFile bytes by section (file alignment %u)\n", Header.FileAlignment);
    std::printf("  %-8s %6s %8s\n", "", "file", "content");
    std::printf("  %-8s %6u\n", "headers", Header.SizeOfHeaders);
    for (const pe::IMAGE_SECTION_HEADER& Section : Image.SectionHeaders()) {
      // "file" is the space taken on disk, "content" the virtual size; padding to the file
      // alignment can make the first the larger one.
      std::printf("  %-8s %6u %8u\n", pe::PeImage::SectionName(Section).c_str(), Section.SizeOfRawData,
                  Section.VirtualSize);
    }

    const std::vector<SizedSymbol> Sized = SymbolSizes(Image, Map);
    std::printf("\nLargest functions (bytes)\n");
    PrintLargest(Sized, true, Image, Count);
    std::printf("\nLargest tables and constants (bytes)\n");
    PrintLargest(Sized, false, Image, Count);

    // The disassembly runs only now, so if it fails, the size tables above have already been
    // printed.
    const pe::StackUsage Stack(Image, Map, pe::Disassemble(argv[3], argv[1]));
    std::printf(
        "\nDeepest stack use from each root (return address included; what the firmware\n"
        "services called use below it is theirs)\n");
    for (const uint64_t Root : Stack.RootAddresses()) {
      const pe::StackUse Use = Stack.DeepestFrom(Root);
      std::string Path;
      // Each step of the path may itself be several names joined by " = ", so it is made readable
      // before " > " links the steps.
      for (const std::string& Name : Use.Path) Path += (Path.empty() ? "" : " > ") + Readable(Name, " = ");
      std::printf("  %6llu  %s\n          %s\n", static_cast<unsigned long long>(Use.Bytes),
                  Readable(Stack.NameAt(Root), " = ").c_str(), Path.c_str());
    }
  } catch (const std::exception& Error) {
    std::fprintf(stderr, "zorvik-image-figures: %s\n", Error.what());
    return 1;
  }
  return 0;
}
