// Places the driver's firmware file in a firmware volume of its own, as flash
// erased to all ones holds it: the volume header with its block map, the file
// right after it, and erased bytes up to the end of the last block.
//
//   zorvik-fv --ffs <file.ffs> --output <file.fv>
#include <cstdio>
#include <cstring>

#include "tools/byte_buffer.h"
#include "tools/pi_firmware_file.h"
#include "tools/pi_firmware_volume.h"
#include "tools/tool_options.h"

namespace {

constexpr const char kTool[] = "zorvik-fv";

// SPI flash erases in 4 KiB sectors, the smallest unit a flash update
// rewrites; a volume of whole sectors can be put in any DXE region.
constexpr uint32_t kBlockSize = 0x1000;
constexpr uint8_t kErasedByte = 0xFF;

// Read-only memory-mapped flash whose erased bits read 1 and are cleared by
// writes (so set again only by erasing a block). The files need no more
// than the 8-byte alignment of the file system itself, and the DXE core
// copies the image out of its PE32 section before running it, so the
// volume asks no larger alignment of whoever places it in memory.
constexpr uint32_t kVolumeAttributes = pi::EFI_FVB2_READ_ENABLED_CAP | pi::EFI_FVB2_READ_STATUS |
                                       pi::EFI_FVB2_STICKY_WRITE | pi::EFI_FVB2_MEMORY_MAPPED |
                                       pi::EFI_FVB2_ERASE_POLARITY | pi::EFI_FVB2_ALIGNMENT_8;

constexpr uint8_t kFileValid = pi::EFI_FILE_HEADER_CONSTRUCTION | pi::EFI_FILE_HEADER_VALID | pi::EFI_FILE_DATA_VALID;

// The file as zorvik-ffs writes it: one whole file, its State that of a
// valid file under erase polarity 0.
bool CheckFirmwareFile(const tools::Bytes& File) {
  pi::EFI_FFS_FILE_HEADER Header;
  if (File.size() < sizeof(Header)) {
    std::fprintf(stderr, "%s: the input is shorter than a file header\n", kTool);
    return false;
  }
  std::memcpy(&Header, File.data(), sizeof(Header));
  const uint32_t Size = Header.Size[0] | Header.Size[1] << 8 | Header.Size[2] << 16;
  if (Size != File.size() || Header.State != kFileValid) {
    std::fprintf(stderr, "%s: the input is not one valid firmware file (size %Xh of %zXh bytes, state %02Xh)\n", kTool,
                 Size, File.size(), Header.State);
    return false;
  }
  return true;
}

tools::Bytes BuildVolume(const tools::Bytes& File) {
  const size_t Used = sizeof(pi::SingleRunVolumeHeader) + File.size();
  const uint32_t NumBlocks = static_cast<uint32_t>((Used + kBlockSize - 1) / kBlockSize);

  pi::SingleRunVolumeHeader Header{};
  Header.Header.FileSystemGuid = pi::EFI_FIRMWARE_FILE_SYSTEM2_GUID;
  Header.Header.FvLength = uint64_t{NumBlocks} * kBlockSize;
  Header.Header.Signature = pi::EFI_FVH_SIGNATURE;
  Header.Header.Attributes = kVolumeAttributes;
  Header.Header.HeaderLength = sizeof(Header);
  Header.Header.Revision = pi::EFI_FVH_REVISION;
  Header.Header.BlockMap[0] = {NumBlocks, kBlockSize};
  Header.Header.Checksum = tools::Checksum16(reinterpret_cast<const uint8_t*>(&Header), sizeof(Header));

  tools::Bytes Volume;
  tools::AppendObject(Volume, Header);
  Volume.insert(Volume.end(), File.begin(), File.end());
  // Under erase polarity 1 a state bit is set by clearing it. The checksums
  // are taken with State as 0, so they hold for the stored byte as well.
  Volume[sizeof(Header) + offsetof(pi::EFI_FFS_FILE_HEADER, State)] = static_cast<uint8_t>(~kFileValid);
  Volume.resize(Header.Header.FvLength, kErasedByte);
  return Volume;
}

}  // namespace

int main(int argc, char** argv) {
  const auto Options = tools::ParseOptions(kTool, argc, argv, {"ffs", "output"});
  if (!Options) return 2;
  const auto File = tools::ReadFileBytes(Options->at("ffs"));
  if (!File) {
    std::fprintf(stderr, "%s: cannot read %s\n", kTool, Options->at("ffs").c_str());
    return 1;
  }
  if (!CheckFirmwareFile(*File)) return 1;
  if (!tools::WriteFileBytes(Options->at("output"), BuildVolume(*File))) {
    std::fprintf(stderr, "%s: cannot write %s\n", kTool, Options->at("output").c_str());
    return 1;
  }
  return 0;
}
