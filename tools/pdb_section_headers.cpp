// Gives a PDB the section headers of an image linked from the same objects
// without a CodeView entry. A PDB places every symbol, line and section
// contribution by section number and offset, and only its section header
// stream says where each section lies in the image; the twin link that wrote
// the PDB put its CodeView record at the end of .rdata, which may move the
// sections after it by a page. With the image's own headers in that stream
// the PDB describes the image: the twin's sections must have the image's
// names and hold at least its bytes, which the comparison of the two link
// maps (CTest image.DetachedSymbols.*) holds to.
//
//   zorvik-pdb-section-headers --pdb <twin.pdb> --image <image.efi> --output <image.pdb>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/byte_buffer.h"
#include "tools/tool_options.h"

namespace {

constexpr const char kTool[] = "zorvik-pdb-section-headers";

// MSF 7.00 container: a superblock, then the streams in blocks, listed by a
// directory whose blocks the block map names.
constexpr char kMsfMagic[] = "Microsoft C/C++ MSF 7.00\r\n\x1a" "DS\0\0";
constexpr size_t kMsfMagicSize = 32;
constexpr size_t kDbiStream = 3;
constexpr size_t kDbiHeaderSize = 64;
// DBI header: the substream sizes that come before the optional debug header.
constexpr size_t kDbiSubstreamSizesAt[] = {24, 28, 32, 36, 40, 52};
constexpr size_t kDbiOptionalHeaderSizeAt = 48;
constexpr size_t kOptionalHeaderSectionHeaders = 5;
constexpr size_t kSectionHeaderSize = 40;

uint32_t Load32(const tools::Bytes& Bytes, size_t At) {
  if (At + 4 > Bytes.size()) throw std::runtime_error("read past the end");
  uint32_t Value;
  std::memcpy(&Value, &Bytes[At], 4);
  return Value;
}
uint16_t Load16(const tools::Bytes& Bytes, size_t At) {
  if (At + 2 > Bytes.size()) throw std::runtime_error("read past the end");
  return static_cast<uint16_t>(Bytes[At] | Bytes[At + 1] << 8);
}

struct Msf {
  tools::Bytes File;
  uint32_t BlockSize;
  std::vector<uint32_t> Sizes;
  std::vector<std::vector<uint32_t>> Blocks;

  explicit Msf(tools::Bytes Content) : File(std::move(Content)) {
    if (File.size() < 56 || std::memcmp(File.data(), kMsfMagic, kMsfMagicSize) != 0) {
      throw std::runtime_error("not an MSF 7.00 file");
    }
    BlockSize = Load32(File, 32);
    const uint32_t DirectoryBytes = Load32(File, 44);
    const uint32_t BlockMap = Load32(File, 52);
    tools::Bytes Directory;
    for (uint32_t i = 0; i * BlockSize < DirectoryBytes; ++i) {
      const size_t Block = Load32(File, size_t{BlockMap} * BlockSize + 4 * i);
      Directory.insert(Directory.end(), File.begin() + Block * BlockSize, File.begin() + (Block + 1) * BlockSize);
    }
    const uint32_t Streams = Load32(Directory, 0);
    size_t At = 4 + 4 * size_t{Streams};
    for (uint32_t i = 0; i < Streams; ++i) {
      const uint32_t Size = Load32(Directory, 4 + 4 * i);
      Sizes.push_back(Size == 0xFFFFFFFFu ? 0 : Size);
      Blocks.emplace_back();
      for (uint32_t Done = 0; Done < Sizes.back(); Done += BlockSize, At += 4) Blocks.back().push_back(Load32(Directory, At));
    }
  }

  tools::Bytes Stream(size_t Index) const {
    tools::Bytes Content;
    for (const uint32_t Block : Blocks.at(Index)) {
      Content.insert(Content.end(), File.begin() + size_t{Block} * BlockSize, File.begin() + (size_t{Block} + 1) * BlockSize);
    }
    Content.resize(Sizes.at(Index));
    return Content;
  }

  void Overwrite(size_t Index, const tools::Bytes& Content) {
    if (Content.size() != Sizes.at(Index)) throw std::runtime_error("the stream would change its size");
    for (size_t i = 0; i < Content.size(); ++i) {
      File[size_t{Blocks[Index][i / BlockSize]} * BlockSize + i % BlockSize] = Content[i];
    }
  }
};

// The image's section table.
tools::Bytes ImageSectionHeaders(const tools::Bytes& Image) {
  const uint32_t Pe = Load32(Image, 0x3C);
  if (Load32(Image, Pe) != 0x00004550) throw std::runtime_error("not a PE image");
  const uint16_t Sections = Load16(Image, Pe + 6);
  const uint16_t OptionalHeader = Load16(Image, Pe + 20);
  const size_t Table = Pe + 24 + OptionalHeader;
  if (Table + Sections * kSectionHeaderSize > Image.size()) throw std::runtime_error("truncated section table");
  return tools::Bytes(Image.begin() + Table, Image.begin() + Table + Sections * kSectionHeaderSize);
}

std::string SectionNames(const tools::Bytes& Headers) {
  std::string Names;
  for (size_t At = 0; At < Headers.size(); At += kSectionHeaderSize) {
    Names += std::string(reinterpret_cast<const char*>(&Headers[At]), strnlen(reinterpret_cast<const char*>(&Headers[At]), 8)) + " ";
  }
  return Names;
}

}  // namespace

int main(int argc, char** argv) {
  const auto Options = tools::ParseOptions(kTool, argc, argv, {"pdb", "image", "output"});
  if (!Options) return 2;
  try {
    const auto PdbBytes = tools::ReadFileBytes(Options->at("pdb"));
    const auto ImageBytes = tools::ReadFileBytes(Options->at("image"));
    if (!PdbBytes || !ImageBytes) throw std::runtime_error("cannot read the PDB or the image");
    Msf Pdb(*PdbBytes);
    const tools::Bytes Dbi = Pdb.Stream(kDbiStream);
    size_t OptionalHeader = kDbiHeaderSize;
    for (const size_t SizeAt : kDbiSubstreamSizesAt) OptionalHeader += Load32(Dbi, SizeAt);
    if (Load32(Dbi, kDbiOptionalHeaderSizeAt) <= 2 * kOptionalHeaderSectionHeaders) {
      throw std::runtime_error("the PDB has no section header stream");
    }
    const uint16_t SectionStream = Load16(Dbi, OptionalHeader + 2 * kOptionalHeaderSectionHeaders);
    const tools::Bytes Linked = Pdb.Stream(SectionStream);
    const tools::Bytes Headers = ImageSectionHeaders(*ImageBytes);
    if (SectionNames(Linked) != SectionNames(Headers)) {
      throw std::runtime_error("the PDB's sections " + SectionNames(Linked) + "are not the image's " +
                               SectionNames(Headers));
    }
    Pdb.Overwrite(SectionStream, Headers);
    if (!tools::WriteFileBytes(Options->at("output"), Pdb.File)) throw std::runtime_error("cannot write the output");
  } catch (const std::exception& Error) {
    std::fprintf(stderr, "%s: %s\n", kTool, Error.what());
    return 1;
  }
  return 0;
}
