// A reader for a firmware volume that holds one firmware file, as a DXE core
// takes it apart: the volume header with its block map and 16-bit checksum,
// the file at the first 8-byte boundary after the header with its State as
// the volume's erase polarity stores it, and erased bytes from the end of
// the file to the end of the volume. Every fault is reported as an error
// naming what is wrong; nothing past the end of the data is read. Offsets
// and values are those of the PI specification's firmware volume format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/module/firmware_file_reader.h"

namespace firmware_volume {

// EFI_FIRMWARE_VOLUME_HEADER fields.
constexpr size_t kZeroVectorSize = 16;
constexpr size_t kFileSystemGuidOffset = 16;
constexpr size_t kFvLengthOffset = 32;
constexpr size_t kSignatureOffset = 40;
constexpr size_t kAttributesOffset = 44;
constexpr size_t kHeaderLengthOffset = 48;
constexpr size_t kChecksumOffset = 50;
constexpr size_t kExtHeaderOffsetOffset = 52;
constexpr size_t kRevisionOffset = 55;
constexpr size_t kBlockMapOffset = 56;
constexpr size_t kBlockMapEntrySize = 8;

// The FFS2 file system GUID 8C8CE578-8A3D-4F1C-9935-896185C32DD3 as stored.
const std::vector<uint8_t> kFirmwareFileSystem2Guid = {0x78, 0xE5, 0x8C, 0x8C, 0x3D, 0x8A, 0x1C, 0x4F,
                                                       0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3};
constexpr uint32_t EFI_FVH_SIGNATURE = 0x4856465F;  // "_FVH"
constexpr uint8_t EFI_FVH_REVISION = 0x02;
constexpr uint32_t EFI_FVB2_ERASE_POLARITY = 0x00000800;
constexpr size_t kFileAlignment = 8;

// A valid file's State as a volume of erase polarity 0 holds it; erase
// polarity 1 stores its complement.
constexpr uint8_t kValidFileState = firmware_file::EFI_FILE_HEADER_CONSTRUCTION | firmware_file::EFI_FILE_HEADER_VALID |
                                    firmware_file::EFI_FILE_DATA_VALID;

struct BlockRun {
  uint32_t NumBlocks;
  uint32_t Length;
};

struct FirmwareVolume {
  uint64_t FvLength;
  uint32_t Attributes;
  uint16_t HeaderLength;
  uint8_t Revision;
  std::vector<BlockRun> BlockMap;  // without the zero entry that ends it
  uint8_t ErasedByte;
  size_t FileOffset;
  firmware_file::FirmwareFile File;
};

inline uint32_t Load32(const std::vector<uint8_t>& Bytes, size_t Offset) {
  return uint32_t{Bytes[Offset]} | uint32_t{Bytes[Offset + 1]} << 8 | uint32_t{Bytes[Offset + 2]} << 16 |
         uint32_t{Bytes[Offset + 3]} << 24;
}

inline uint16_t Load16(const std::vector<uint8_t>& Bytes, size_t Offset) {
  return static_cast<uint16_t>(Bytes[Offset] | Bytes[Offset + 1] << 8);
}

inline uint64_t Load64(const std::vector<uint8_t>& Bytes, size_t Offset) {
  return uint64_t{Load32(Bytes, Offset)} | uint64_t{Load32(Bytes, Offset + 4)} << 32;
}

inline uint16_t Sum16(const std::vector<uint8_t>& Bytes, size_t First, size_t End) {
  uint16_t Sum = 0;
  for (size_t i = First; i + 1 < End; i += 2) Sum = static_cast<uint16_t>(Sum + Load16(Bytes, i));
  return Sum;
}

inline size_t AlignUp(size_t Value, size_t Alignment) { return (Value + Alignment - 1) / Alignment * Alignment; }

inline void ReadHeader(const std::vector<uint8_t>& Bytes, FirmwareVolume& Volume) {
  using firmware_file::Hex;
  if (Bytes.size() < kBlockMapOffset + kBlockMapEntrySize) throw std::runtime_error("shorter than a volume header");
  for (size_t i = 0; i < kZeroVectorSize; ++i) {
    if (Bytes[i] != 0) throw std::runtime_error("zero vector byte " + std::to_string(i) + " is " + Hex(Bytes[i]));
  }
  if (Load32(Bytes, kSignatureOffset) != EFI_FVH_SIGNATURE) throw std::runtime_error("signature is not _FVH");
  if (std::vector<uint8_t>(Bytes.begin() + kFileSystemGuidOffset, Bytes.begin() + kFileSystemGuidOffset + 16) !=
      kFirmwareFileSystem2Guid) {
    throw std::runtime_error("file system GUID is not that of FFS2");
  }
  Volume.FvLength = Load64(Bytes, kFvLengthOffset);
  Volume.Attributes = Load32(Bytes, kAttributesOffset);
  Volume.HeaderLength = Load16(Bytes, kHeaderLengthOffset);
  Volume.Revision = Bytes[kRevisionOffset];
  if (Volume.FvLength != Bytes.size()) {
    throw std::runtime_error("FvLength " + Hex(Volume.FvLength) + " but the volume has " + Hex(Bytes.size()) +
                             " bytes");
  }
  if (Volume.Revision != EFI_FVH_REVISION) throw std::runtime_error("revision " + Hex(Volume.Revision));
  if (Load16(Bytes, kExtHeaderOffsetOffset) != 0) throw std::runtime_error("an extended header is announced");

  // The block map runs up to its zero entry, which ends the header.
  size_t Entry = kBlockMapOffset;
  uint64_t Mapped = 0;
  for (;; Entry += kBlockMapEntrySize) {
    if (Entry + kBlockMapEntrySize > Bytes.size()) throw std::runtime_error("block map without its zero entry");
    const BlockRun Run = {Load32(Bytes, Entry), Load32(Bytes, Entry + 4)};
    if (Run.NumBlocks == 0 && Run.Length == 0) break;
    if (Run.NumBlocks == 0 || Run.Length == 0) {
      throw std::runtime_error("block map entry at " + Hex(Entry) + " is half empty");
    }
    Volume.BlockMap.push_back(Run);
    Mapped += uint64_t{Run.NumBlocks} * Run.Length;
  }
  if (Mapped != Volume.FvLength) {
    throw std::runtime_error("block map covers " + Hex(Mapped) + " of FvLength " + Hex(Volume.FvLength));
  }
  if (Volume.HeaderLength != Entry + kBlockMapEntrySize) {
    throw std::runtime_error("header length " + Hex(Volume.HeaderLength) + " but the block map ends at " +
                             Hex(Entry + kBlockMapEntrySize));
  }
  const uint16_t HeaderSum = Sum16(Bytes, 0, Volume.HeaderLength);
  if (HeaderSum != 0) throw std::runtime_error("volume header checksum: the header sums to " + Hex(HeaderSum));
  Volume.ErasedByte = (Volume.Attributes & EFI_FVB2_ERASE_POLARITY) != 0 ? 0xFF : 0x00;
}

inline void ExpectErased(const std::vector<uint8_t>& Bytes, size_t First, size_t End, uint8_t ErasedByte) {
  for (size_t i = First; i < End; ++i) {
    if (Bytes[i] != ErasedByte) {
      throw std::runtime_error("byte at " + firmware_file::Hex(i) + " is " + firmware_file::Hex(Bytes[i]) +
                               ", not erased");
    }
  }
}

// Parses Bytes as exactly one volume holding one file and checks its integrity.
inline FirmwareVolume ReadFirmwareVolume(const std::vector<uint8_t>& Bytes) {
  using firmware_file::Hex;
  FirmwareVolume Volume{};
  ReadHeader(Bytes, Volume);

  Volume.FileOffset = AlignUp(Volume.HeaderLength, kFileAlignment);
  if (Volume.FileOffset + firmware_file::kFileHeaderSize > Bytes.size()) throw std::runtime_error("no file header");
  ExpectErased(Bytes, Volume.HeaderLength, Volume.FileOffset, Volume.ErasedByte);
  const uint32_t FileSize = firmware_file::Size24(Bytes, Volume.FileOffset + firmware_file::kSizeOffset);
  if (FileSize > Bytes.size() - Volume.FileOffset) {
    throw std::runtime_error("file of size " + Hex(FileSize) + " does not fit");
  }
  Volume.File = firmware_file::ReadFirmwareFile(
      std::vector<uint8_t>(Bytes.begin() + Volume.FileOffset, Bytes.begin() + Volume.FileOffset + FileSize));

  // State bits are set by moving them away from the erased value.
  const uint8_t State = Volume.ErasedByte == 0xFF ? static_cast<uint8_t>(~Volume.File.State) : Volume.File.State;
  if (State != kValidFileState) {
    throw std::runtime_error("file state " + Hex(Volume.File.State) +
                             " is not that of a valid file under erase polarity " +
                             std::to_string(Volume.ErasedByte & 1));
  }
  // One file only: from its end to the end of the volume all is erased.
  ExpectErased(Bytes, Volume.FileOffset + FileSize, Bytes.size(), Volume.ErasedByte);
  return Volume;
}

}  // namespace firmware_volume
