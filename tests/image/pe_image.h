// A reader for the PE32+ images the firmware build links: the headers, the
// section table, the data directories and the base relocations. Layouts are
// those of the PE/COFF format; a structure that runs past the end of the
// file is reported as an error, never read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace pe {

// Parses an image held as a byte vector and answers questions about it by RVA. Construction
// follows the DOS header to the NT headers and on to the section table, and keeps copies of all
// three. Later reads go from an RVA to its section, from there to a file offset, and end in one
// bounds-checked copy out of the bytes. The structures below are copied straight from the file, so
// their field order and sizes must stay exactly those of the format, which the static assertions
// check at compile time. Errors surface as std::runtime_error.
constexpr uint16_t IMAGE_DOS_SIGNATURE = 0x5A4D;  // "MZ"
constexpr uint32_t IMAGE_NT_SIGNATURE = 0x00004550;  // "PE\0\0"
constexpr uint16_t IMAGE_FILE_MACHINE_AMD64 = 0x8664;
constexpr uint16_t IMAGE_NT_OPTIONAL_HDR64_MAGIC = 0x20B;

constexpr uint16_t IMAGE_FILE_RELOCS_STRIPPED = 0x0001;
constexpr uint16_t IMAGE_FILE_EXECUTABLE_IMAGE = 0x0002;

constexpr uint16_t IMAGE_SUBSYSTEM_EFI_APPLICATION = 10;
constexpr uint16_t IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER = 11;

constexpr uint16_t IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE = 0x0040;
constexpr uint16_t IMAGE_DLLCHARACTERISTICS_NX_COMPAT = 0x0100;

constexpr uint32_t IMAGE_SCN_MEM_EXECUTE = 0x20000000;
constexpr uint32_t IMAGE_SCN_MEM_WRITE = 0x80000000;

constexpr size_t IMAGE_DIRECTORY_ENTRY_IMPORT = 1;
constexpr size_t IMAGE_DIRECTORY_ENTRY_BASERELOC = 5;
constexpr size_t IMAGE_DIRECTORY_ENTRY_DEBUG = 6;
constexpr size_t IMAGE_DIRECTORY_ENTRY_TLS = 9;
constexpr size_t IMAGE_DIRECTORY_ENTRY_IAT = 12;
constexpr size_t IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT = 13;
constexpr size_t IMAGE_NUMBEROF_DIRECTORY_ENTRIES = 16;

constexpr uint16_t IMAGE_REL_BASED_ABSOLUTE = 0;
constexpr uint16_t IMAGE_REL_BASED_DIR64 = 10;

#pragma pack(push, 1)

struct IMAGE_DOS_HEADER {
  uint16_t e_magic;
  uint16_t e_cblp;
  uint16_t e_cp;
  uint16_t e_crlc;
  uint16_t e_cparhdr;
  uint16_t e_minalloc;
  uint16_t e_maxalloc;
  uint16_t e_ss;
  uint16_t e_sp;
  uint16_t e_csum;
  uint16_t e_ip;
  uint16_t e_cs;
  uint16_t e_lfarlc;
  uint16_t e_ovno;
  uint16_t e_res[4];
  uint16_t e_oemid;
  uint16_t e_oeminfo;
  uint16_t e_res2[10];
  // File offset of the NT headers, and the one field of this header the constructor follows.
  uint32_t e_lfanew;
};
static_assert(offsetof(IMAGE_DOS_HEADER, e_lfanew) == 0x3C);
static_assert(sizeof(IMAGE_DOS_HEADER) == 64);

struct IMAGE_FILE_HEADER {
  uint16_t Machine;
  uint16_t NumberOfSections;
  uint32_t TimeDateStamp;
  uint32_t PointerToSymbolTable;
  uint32_t NumberOfSymbols;
  // Says where the section table starts, since the table follows the optional header directly. The
  // constructor uses this value and not the size of the struct below.
  uint16_t SizeOfOptionalHeader;
  uint16_t Characteristics;
};
static_assert(offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader) == 16);
static_assert(sizeof(IMAGE_FILE_HEADER) == 20);

struct IMAGE_DATA_DIRECTORY {
  uint32_t VirtualAddress;
  uint32_t Size;
};
static_assert(sizeof(IMAGE_DATA_DIRECTORY) == 8);

struct IMAGE_OPTIONAL_HEADER64 {
  uint16_t Magic;
  uint8_t MajorLinkerVersion;
  uint8_t MinorLinkerVersion;
  uint32_t SizeOfCode;
  uint32_t SizeOfInitializedData;
  uint32_t SizeOfUninitializedData;
  uint32_t AddressOfEntryPoint;
  uint32_t BaseOfCode;
  // The address the linker assumed. Pointers stored in the file are absolute values based on it,
  // so subtracting it gives an RVA.
  uint64_t ImageBase;
  uint32_t SectionAlignment;
  uint32_t FileAlignment;
  uint16_t MajorOperatingSystemVersion;
  uint16_t MinorOperatingSystemVersion;
  uint16_t MajorImageVersion;
  uint16_t MinorImageVersion;
  uint16_t MajorSubsystemVersion;
  uint16_t MinorSubsystemVersion;
  uint32_t Win32VersionValue;
  uint32_t SizeOfImage;
  uint32_t SizeOfHeaders;
  uint32_t CheckSum;
  uint16_t Subsystem;
  uint16_t DllCharacteristics;
  uint64_t SizeOfStackReserve;
  uint64_t SizeOfStackCommit;
  uint64_t SizeOfHeapReserve;
  uint64_t SizeOfHeapCommit;
  uint32_t LoaderFlags;
  uint32_t NumberOfRvaAndSizes;
  // Copied at full length whatever NumberOfRvaAndSizes says, so entries past that count may hold
  // unrelated bytes. Read them through Directory, which checks the count.
  IMAGE_DATA_DIRECTORY DataDirectory[IMAGE_NUMBEROF_DIRECTORY_ENTRIES];
};
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, AddressOfEntryPoint) == 16);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, ImageBase) == 24);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, SectionAlignment) == 32);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfImage) == 56);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, Subsystem) == 68);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, DllCharacteristics) == 70);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes) == 108);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) == 112);
// 112 bytes up to the directories plus 16 directories of 8 bytes each.
static_assert(sizeof(IMAGE_OPTIONAL_HEADER64) == 240);

struct IMAGE_NT_HEADERS64 {
  uint32_t Signature;
  IMAGE_FILE_HEADER FileHeader;
  IMAGE_OPTIONAL_HEADER64 OptionalHeader;
};
static_assert(offsetof(IMAGE_NT_HEADERS64, FileHeader) == 4);
static_assert(offsetof(IMAGE_NT_HEADERS64, OptionalHeader) == 24);
static_assert(sizeof(IMAGE_NT_HEADERS64) == 264);

struct IMAGE_SECTION_HEADER {
  // Padded with NULs when shorter, but a name of exactly eight characters has no terminator;
  // SectionName handles both.
  char Name[8];
  // Extent in memory. It can exceed SizeOfRawData, in which case the loader fills the rest with
  // zeros and the file holds no bytes for it.
  uint32_t VirtualSize;
  uint32_t VirtualAddress;
  uint32_t SizeOfRawData;
  uint32_t PointerToRawData;
  uint32_t PointerToRelocations;
  uint32_t PointerToLinenumbers;
  uint16_t NumberOfRelocations;
  uint16_t NumberOfLinenumbers;
  uint32_t Characteristics;
};
static_assert(offsetof(IMAGE_SECTION_HEADER, VirtualAddress) == 12);
static_assert(offsetof(IMAGE_SECTION_HEADER, PointerToRawData) == 20);
static_assert(offsetof(IMAGE_SECTION_HEADER, Characteristics) == 36);
static_assert(sizeof(IMAGE_SECTION_HEADER) == 40);

// One block of the base relocation table: the entries that follow it, each a
// 4-bit type over a 12-bit offset into the page at VirtualAddress, fill the
// rest of SizeOfBlock.
struct IMAGE_BASE_RELOCATION {
  uint32_t VirtualAddress;
  uint32_t SizeOfBlock;
};
static_assert(sizeof(IMAGE_BASE_RELOCATION) == 8);

// One entry of the debug directory. lld-link's /brepro leaves a single
// entry of type IMAGE_DEBUG_TYPE_REPRO whose timestamp is the contents hash.
struct IMAGE_DEBUG_DIRECTORY {
  uint32_t Characteristics;
  uint32_t TimeDateStamp;
  uint16_t MajorVersion;
  uint16_t MinorVersion;
  uint32_t Type;
  uint32_t SizeOfData;
  uint32_t AddressOfRawData;
  uint32_t PointerToRawData;
};
static_assert(offsetof(IMAGE_DEBUG_DIRECTORY, TimeDateStamp) == 4);
static_assert(sizeof(IMAGE_DEBUG_DIRECTORY) == 28);

#pragma pack(pop)

// A relocation entry after decoding: Rva is the full position of the value to adjust, with the
// block's page already added.
struct BaseRelocation {
  uint32_t Rva;
  uint16_t Type;
};

class PeImage {
 public:
  // Each step depends on the one before: Bytes must be filled before any read, e_lfanew locates
  // the NT headers, and those give the place and length of the section table. A file too short for
  // any of them throws, so a constructed object has complete headers. Signatures are not checked
  // here; that is left to the caller.
  explicit PeImage(std::vector<uint8_t> FileBytes) : Bytes(std::move(FileBytes)) {
    Dos = ReadAtOffset<IMAGE_DOS_HEADER>(0);
    Nt = ReadAtOffset<IMAGE_NT_HEADERS64>(Dos.e_lfanew);
    // With e_lfanew at 80h and an optional header of 240 bytes, the table starts at 128 + 24 + 240
    // = 392, or 188h. Widening to size_t first keeps the sum from wrapping at 32 bits.
    const size_t SectionTable = size_t{Dos.e_lfanew} + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                                Nt.FileHeader.SizeOfOptionalHeader;
    for (size_t i = 0; i < Nt.FileHeader.NumberOfSections; ++i) {
      Sections.push_back(ReadAtOffset<IMAGE_SECTION_HEADER>(SectionTable + i * sizeof(IMAGE_SECTION_HEADER)));
    }
  }

  static PeImage FromFile(const std::string& Path) {
    std::ifstream File(Path, std::ios::binary);
    if (!File) throw std::runtime_error("cannot open " + Path);
    return PeImage(std::vector<uint8_t>(std::istreambuf_iterator<char>(File), {}));
  }

  const IMAGE_DOS_HEADER& DosHeader() const { return Dos; }
  const IMAGE_NT_HEADERS64& NtHeaders() const { return Nt; }
  const IMAGE_OPTIONAL_HEADER64& OptionalHeader() const { return Nt.OptionalHeader; }
  const std::vector<IMAGE_SECTION_HEADER>& SectionHeaders() const { return Sections; }

  // A directory past NumberOfRvaAndSizes does not exist and reads as empty.
  IMAGE_DATA_DIRECTORY Directory(size_t Index) const {
    // Both limits are needed: the count comes from the file and may be larger than the array. The
    // empty result has Size 0, so BaseRelocations on an image without that directory returns an
    // empty list.
    if (Index >= Nt.OptionalHeader.NumberOfRvaAndSizes || Index >= IMAGE_NUMBEROF_DIRECTORY_ENTRIES) return {};
    return Nt.OptionalHeader.DataDirectory[Index];
  }

  // Returns a pointer into Sections, valid only as long as this object. RVAs in the headers or in
  // gaps between sections give nullptr.
  const IMAGE_SECTION_HEADER* SectionContaining(uint32_t Rva) const {
    for (const IMAGE_SECTION_HEADER& Section : Sections) {
      // The first comparison keeps the subtraction from going below zero, and subtracting avoids a
      // sum of address and size that could overflow. A section at 1000h with size 90Eh holds 190Dh
      // but not 190Eh.
      if (Rva >= Section.VirtualAddress && Rva - Section.VirtualAddress < Section.VirtualSize) return &Section;
    }
    return nullptr;
  }

  // The file offset of Size bytes at Rva, which must lie in a section's file data.
  size_t FileOffsetOfRva(uint32_t Rva, size_t Size) const {
    const IMAGE_SECTION_HEADER* Section = SectionContaining(Rva);
    if (Section == nullptr) throw std::runtime_error("RVA " + Hex(Rva) + " lies in no section");
    const uint32_t InSection = Rva - Section->VirtualAddress;
    // SectionContaining tested the first byte against the size in memory; this tests the whole
    // range against what the file stores, so zero-filled space at a section's end throws. For a
    // section at 2000h whose data starts at file offset 0C00h, RVA 2010h gives 0C10h.
    if (InSection + Size > Section->SizeOfRawData) {
      throw std::runtime_error("RVA " + Hex(Rva) + " lies past the section's file data");
    }
    return size_t{Section->PointerToRawData} + InSection;
  }

  template <typename T>
  T ReadAtRva(uint32_t Rva) const {
    // Two checks apply: the range must fit the section's file data, and ReadAtOffset then confirms
    // that the file really is that long.
    return ReadAtOffset<T>(FileOffsetOfRva(Rva, sizeof(T)));
  }

  // Every entry of the base relocation directory, padding entries included.
  std::vector<BaseRelocation> BaseRelocations() const {
    std::vector<BaseRelocation> Relocations;
    const IMAGE_DATA_DIRECTORY Table = Directory(IMAGE_DIRECTORY_ENTRY_BASERELOC);
    uint32_t Offset = 0;
    while (Offset < Table.Size) {
      const auto Block = ReadAtRva<IMAGE_BASE_RELOCATION>(Table.VirtualAddress + Offset);
      // The minimum size also guarantees progress, as a block of size 0 would keep the loop at the
      // same offset forever. An even size leaves whole 2-byte entries, and the last test keeps the
      // block within the directory. Offset is below Table.Size here, so the subtraction cannot
      // wrap.
      if (Block.SizeOfBlock < sizeof(IMAGE_BASE_RELOCATION) || Block.SizeOfBlock % 2 != 0 ||
          Block.SizeOfBlock > Table.Size - Offset) {
        throw std::runtime_error("malformed base relocation block at " + Hex(Table.VirtualAddress + Offset));
      }
      // Entries start right after the 8-byte block header; a SizeOfBlock of 12 holds two, at 8 and
      // 10.
      for (uint32_t Entry = sizeof(IMAGE_BASE_RELOCATION); Entry < Block.SizeOfBlock; Entry += 2) {
        const auto TypeAndOffset = ReadAtRva<uint16_t>(Table.VirtualAddress + Offset + Entry);
        // An entry of A018h in the block for page 2000h gives RVA 2018h and type 10,
        // IMAGE_REL_BASED_DIR64.
        Relocations.push_back({Block.VirtualAddress + (TypeAndOffset & 0x0FFFu),
                               static_cast<uint16_t>(TypeAndOffset >> 12)});
      }
      Offset += Block.SizeOfBlock;
    }
    return Relocations;
  }

  static std::string SectionName(const IMAGE_SECTION_HEADER& Section) {
    return std::string(Section.Name, strnlen(Section.Name, sizeof(Section.Name)));
  }

 private:
  // Every structure read ends here. T must be trivially copyable, because its bytes are filled in
  // directly.
  template <typename T>
  T ReadAtOffset(size_t Offset) const {
    // Testing Offset first keeps the subtraction from wrapping, and comparing with the bytes left
    // avoids an Offset + sizeof(T) that could overflow.
    if (Offset > Bytes.size() || sizeof(T) > Bytes.size() - Offset) {
      throw std::runtime_error("structure at file offset " + Hex(Offset) + " runs past the end of the file");
    }
    T Value;
    // Copying works at any offset, whereas a pointer cast into the buffer would need the file data
    // to be suitably aligned for T.
    std::memcpy(&Value, Bytes.data() + Offset, sizeof(T));
    return Value;
  }

  static std::string Hex(uint64_t Value) {
    // Room for the longest result: 16 digits, the trailing h and the terminator make 18.
    char Text[24];
    std::snprintf(Text, sizeof(Text), "%llXh", static_cast<unsigned long long>(Value));
    return Text;
  }

  std::vector<uint8_t> Bytes;
  IMAGE_DOS_HEADER Dos;
  IMAGE_NT_HEADERS64 Nt;
  // In the order of the file's table, and unchanged after construction, which keeps the pointers
  // from SectionContaining valid.
  std::vector<IMAGE_SECTION_HEADER> Sections;
};

}  // namespace pe
