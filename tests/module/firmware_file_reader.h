// A reader for one FFS firmware file, as a firmware volume driver takes it
// apart: the 24-byte file header with its two checksums, then the leaf
// sections, each 4-byte aligned from the start of the file. Every fault is
// reported as an error naming what is wrong; nothing past the end of the
// data is read. Offsets and values are those of the PI specification's
// firmware file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace firmware_file {

constexpr size_t kFileHeaderSize = 24;
constexpr size_t kSectionHeaderSize = 4;
constexpr size_t kSectionAlignment = 4;

// EFI_FFS_FILE_HEADER fields.
constexpr size_t kNameOffset = 0;
constexpr size_t kHeaderChecksumOffset = 16;
constexpr size_t kFileChecksumOffset = 17;
constexpr size_t kTypeOffset = 18;
constexpr size_t kAttributesOffset = 19;
constexpr size_t kSizeOffset = 20;
constexpr size_t kStateOffset = 23;

constexpr uint8_t EFI_FV_FILETYPE_DRIVER = 0x07;
constexpr uint8_t FFS_ATTRIB_LARGE_FILE = 0x01;
constexpr uint8_t FFS_ATTRIB_CHECKSUM = 0x40;
constexpr uint8_t FFS_FIXED_CHECKSUM = 0xAA;
constexpr uint8_t EFI_FILE_HEADER_CONSTRUCTION = 0x01;
constexpr uint8_t EFI_FILE_HEADER_VALID = 0x02;
constexpr uint8_t EFI_FILE_DATA_VALID = 0x04;

constexpr uint8_t EFI_SECTION_PE32 = 0x10;
constexpr uint8_t EFI_SECTION_DXE_DEPEX = 0x13;
constexpr uint8_t EFI_SECTION_VERSION = 0x14;
constexpr uint8_t EFI_SECTION_USER_INTERFACE = 0x15;

// A 24-bit size of all ones means an extended 32-bit size follows.
constexpr uint32_t kExtendedSizeMarker = 0xFFFFFF;

struct Section {
  uint8_t Type;
  size_t Offset;  // of the section header, from the start of the file
  uint32_t Size;  // header included
  std::vector<uint8_t> Content;
};

struct FirmwareFile {
  std::vector<uint8_t> Name;  // the 16 bytes of the name GUID
  uint8_t HeaderChecksum;
  uint8_t FileChecksum;
  uint8_t Type;
  uint8_t Attributes;
  uint32_t Size;
  uint8_t State;
  std::vector<Section> Sections;
};

inline uint32_t Size24(const std::vector<uint8_t>& Bytes, size_t Offset) {
  return uint32_t{Bytes[Offset]} | uint32_t{Bytes[Offset + 1]} << 8 | uint32_t{Bytes[Offset + 2]} << 16;
}

inline uint8_t Sum8(const std::vector<uint8_t>& Bytes, size_t First, size_t End) {
  uint8_t Sum = 0;
  for (size_t i = First; i < End; ++i) Sum = static_cast<uint8_t>(Sum + Bytes[i]);
  return Sum;
}

inline std::string Hex(uint64_t Value) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "%llXh", static_cast<unsigned long long>(Value));
  return Text;
}

// Parses Bytes as exactly one file and checks its integrity.
inline FirmwareFile ReadFirmwareFile(const std::vector<uint8_t>& Bytes) {
  if (Bytes.size() < kFileHeaderSize) throw std::runtime_error("shorter than a file header");
  FirmwareFile File;
  File.Name.assign(Bytes.begin() + kNameOffset, Bytes.begin() + kNameOffset + 16);
  File.HeaderChecksum = Bytes[kHeaderChecksumOffset];
  File.FileChecksum = Bytes[kFileChecksumOffset];
  File.Type = Bytes[kTypeOffset];
  File.Attributes = Bytes[kAttributesOffset];
  File.Size = Size24(Bytes, kSizeOffset);
  File.State = Bytes[kStateOffset];

  if ((File.Attributes & FFS_ATTRIB_LARGE_FILE) != 0) throw std::runtime_error("large file header");
  if (File.Size != Bytes.size()) {
    throw std::runtime_error("header size " + Hex(File.Size) + " but the file has " + Hex(Bytes.size()) + " bytes");
  }
  // The header checksum is taken with State and the File checksum as 0.
  const uint8_t HeaderSum = static_cast<uint8_t>(Sum8(Bytes, 0, kFileHeaderSize) - File.FileChecksum - File.State);
  if (HeaderSum != 0) throw std::runtime_error("header checksum: the header sums to " + Hex(HeaderSum));
  if ((File.Attributes & FFS_ATTRIB_CHECKSUM) != 0) {
    const uint8_t DataSum = static_cast<uint8_t>(Sum8(Bytes, kFileHeaderSize, Bytes.size()) + File.FileChecksum);
    if (DataSum != 0) throw std::runtime_error("data checksum: the data and its checksum sum to " + Hex(DataSum));
  } else if (File.FileChecksum != FFS_FIXED_CHECKSUM) {
    throw std::runtime_error("unchecked data with a File checksum other than AAh");
  }

  size_t Offset = kFileHeaderSize;
  while (Offset < Bytes.size()) {
    if (Offset % kSectionAlignment != 0) {
      if (Bytes[Offset] != 0) throw std::runtime_error("non-zero padding at " + Hex(Offset));
      ++Offset;
      continue;
    }
    if (Bytes.size() - Offset < kSectionHeaderSize) throw std::runtime_error("section header past the end");
    Section S;
    S.Offset = Offset;
    S.Size = Size24(Bytes, Offset);
    S.Type = Bytes[Offset + 3];
    if (S.Size == kExtendedSizeMarker) throw std::runtime_error("extended section size at " + Hex(Offset));
    if (S.Size < kSectionHeaderSize || S.Size > Bytes.size() - Offset) {
      throw std::runtime_error("section at " + Hex(Offset) + " of size " + Hex(S.Size) + " does not fit the file");
    }
    S.Content.assign(Bytes.begin() + Offset + kSectionHeaderSize, Bytes.begin() + Offset + S.Size);
    File.Sections.push_back(std::move(S));
    Offset += File.Sections.back().Size;
  }
  return File;
}

}  // namespace firmware_file
