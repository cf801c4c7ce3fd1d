// The firmware volume the build places the driver's firmware file in, read
// back with a reader of our own, and the reader's own checks shown to bite.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/module/firmware_volume_reader.h"
#include "tests/module/module_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kHeaderLength = 72;  // the header, one block run and the zero entry
constexpr size_t kBlockSize = 0x1000;
constexpr uint8_t kStoredValidState = 0xF8;  // ~(HEADER_CONSTRUCTION | HEADER_VALID | DATA_VALID)

void Put(Bytes& Out, uint64_t Value, size_t Size) {
  for (size_t i = 0; i < Size; ++i) Out.push_back(static_cast<uint8_t>(Value >> (8 * i)));
}

TEST(FirmwareVolume, HeaderIsByteExact) {
  const Bytes Volume = module::FileBytes(ZORVIK_FV_FILE);
  const Bytes File = module::FileBytes(ZORVIK_FFS_FILE);
  // The fewest whole 4 KiB blocks that hold the header and the file.
  const size_t FvLength = firmware_volume::AlignUp(kHeaderLength + File.size(), kBlockSize);
  ASSERT_EQ(Volume.size(), FvLength);

  Bytes Expected(16, 0);  // ZeroVector
  Expected.insert(Expected.end(), firmware_volume::kFirmwareFileSystem2Guid.begin(),
                  firmware_volume::kFirmwareFileSystem2Guid.end());
  Put(Expected, FvLength, 8);
  Expected.insert(Expected.end(), {'_', 'F', 'V', 'H'});
  // READ_ENABLED_CAP, READ_STATUS, STICKY_WRITE, MEMORY_MAPPED, ERASE_POLARITY, ALIGNMENT_8.
  Put(Expected, 0x00030E06, 4);
  Put(Expected, kHeaderLength, 2);
  const size_t ChecksumAt = Expected.size();
  Put(Expected, 0, 2);                      // Checksum, filled in below
  Put(Expected, 0, 2);                      // ExtHeaderOffset: no extended header
  Expected.insert(Expected.end(), {0, 2});  // Reserved, Revision
  Put(Expected, FvLength / kBlockSize, 4);
  Put(Expected, kBlockSize, 4);
  Put(Expected, 0, 8);  // the zero entry that ends the block map
  ASSERT_EQ(Expected.size(), kHeaderLength);
  const uint16_t Checksum = static_cast<uint16_t>(-firmware_volume::Sum16(Expected, 0, kHeaderLength));
  Expected[ChecksumAt] = static_cast<uint8_t>(Checksum);
  Expected[ChecksumAt + 1] = static_cast<uint8_t>(Checksum >> 8);

  EXPECT_EQ(Bytes(Volume.begin(), Volume.begin() + kHeaderLength), Expected);
}

TEST(FirmwareVolume, HoldsTheFirmwareFileAfterTheHeaderThenErasedFlash) {
  const Bytes Volume = module::FileBytes(ZORVIK_FV_FILE);
  const Bytes File = module::FileBytes(ZORVIK_FFS_FILE);
  const firmware_volume::FirmwareVolume Read = firmware_volume::ReadFirmwareVolume(Volume);
  EXPECT_EQ(Read.ErasedByte, 0xFF);
  ASSERT_EQ(Read.FileOffset, kHeaderLength);
  EXPECT_EQ(Read.File.Sections.size(), 4u);

  // The file as written, but for its State, which erase polarity 1 stores
  // complemented; the checksums leave State out and still hold.
  Bytes Placed = File;
  Placed[firmware_file::kStateOffset] = kStoredValidState;
  EXPECT_EQ(Bytes(Volume.begin() + kHeaderLength, Volume.begin() + kHeaderLength + File.size()), Placed);
  EXPECT_EQ(Bytes(Volume.begin() + kHeaderLength + File.size(), Volume.end()),
            Bytes(Volume.size() - kHeaderLength - File.size(), 0xFF));
}

// Makes the header's 16-bit words sum to 0 again after a change, so that a
// case reaches the check behind the checksum.
void Reseal(Bytes& Raw) {
  Raw[firmware_volume::kChecksumOffset] = 0;
  Raw[firmware_volume::kChecksumOffset + 1] = 0;
  const uint16_t Checksum = static_cast<uint16_t>(-firmware_volume::Sum16(Raw, 0, kHeaderLength));
  Raw[firmware_volume::kChecksumOffset] = static_cast<uint8_t>(Checksum);
  Raw[firmware_volume::kChecksumOffset + 1] = static_cast<uint8_t>(Checksum >> 8);
}

struct Damage {
  const char* What;
  std::function<void(Bytes&)> Apply;
  bool Resealed;
  const char* Error;
};

TEST(FirmwareVolumeReader, CatchesEachKindOfDamage) {
  const Bytes Built = module::FileBytes(ZORVIK_FV_FILE);
  constexpr size_t State = kHeaderLength + firmware_file::kStateOffset;
  const Damage kCases[] = {
      {"the header checksum one off", [](Bytes& R) { ++R[firmware_volume::kChecksumOffset]; }, false,
       "volume header checksum"},
      {"a zero vector byte set", [](Bytes& R) { R[5] = 1; }, true, "zero vector"},
      {"the signature misspelt", [](Bytes& R) { R[firmware_volume::kSignatureOffset + 1] = 'f'; }, true, "_FVH"},
      {"the FFS1 file system", [](Bytes& R) { R[firmware_volume::kFileSystemGuidOffset] = 0xD9; }, true, "FFS2"},
      {"FvLength one block short", [](Bytes& R) { R[firmware_volume::kFvLengthOffset + 1] -= 0x10; }, true, "FvLength"},
      {"a block fewer in the map", [](Bytes& R) { --R[firmware_volume::kBlockMapOffset]; }, true, "block map covers"},
      {"a half-empty entry after the run", [](Bytes& R) { R[firmware_volume::kBlockMapOffset + 8] = 1; }, true,
       "half empty"},
      {"a header length short of the block map", [](Bytes& R) { R[firmware_volume::kHeaderLengthOffset] = 0x40; }, true,
       "header length"},
      {"an extended header announced", [](Bytes& R) { R[firmware_volume::kExtHeaderOffsetOffset] = 0x48; }, true,
       "extended header"},
      {"revision 1", [](Bytes& R) { R[firmware_volume::kRevisionOffset] = 1; }, true, "revision"},
      {"the state stored as erase polarity 0 holds it", [](Bytes& R) { R[State] = 0x07; }, false, "file state 7h"},
      {"the file marked deleted", [](Bytes& R) { R[State] = 0xE8; }, false, "file state E8h"},
      {"erase polarity 0 announced", [](Bytes& R) { R[firmware_volume::kAttributesOffset + 1] &= ~0x08; }, true,
       "file state F8h"},
      {"a bit of the image flipped", [](Bytes& R) { R[kHeaderLength + 0x200] ^= 0x01; }, false, "data checksum"},
      {"a byte of the free space programmed", [](Bytes& R) { R[R.size() - 1] = 0x00; }, false, "not erased"},
  };
  for (const Damage& Case : kCases) {
    SCOPED_TRACE(Case.What);
    Bytes Raw = Built;
    Case.Apply(Raw);
    if (Case.Resealed) Reseal(Raw);
    std::string Error;
    try {
      firmware_volume::ReadFirmwareVolume(Raw);
    } catch (const std::runtime_error& E) {
      Error = E.what();
    }
    EXPECT_NE(Error.find(Case.Error), std::string::npos) << "got \"" << Error << "\"";
  }
}

}  // namespace
