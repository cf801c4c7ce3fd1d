// The firmware file the build packs the driver in, read back field by field
// with a reader of our own, and the reader's own checks shown to bite.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/module/firmware_file_reader.h"
#include "tests/module/module_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

using module::Ucs2;

// Integer division drops the remainder, so a value already aligned stays put: with an alignment of
// 4, 29 becomes 32 and 32 stays 32.
size_t AlignUp(size_t Value, size_t Alignment) { return (Value + Alignment - 1) / Alignment * Alignment; }

TEST(FirmwareFile, HeaderNamesADxeDriverWithCheckedData) {
  const Bytes Raw = module::FileBytes(ZORVIK_FFS_FILE);
  const firmware_file::FirmwareFile File = firmware_file::ReadFirmwareFile(Raw);
  const auto Name = module::GuidBytes(ZORVIK_FILE_GUID);

  EXPECT_EQ(File.Name, Bytes(Name.begin(), Name.end()));
  EXPECT_EQ(File.Type, firmware_file::EFI_FV_FILETYPE_DRIVER);
  // Only the data checksum: no large-file header, no fixed placement, and no
  // data alignment beyond the 8 bytes every file in a volume has.
  EXPECT_EQ(File.Attributes, firmware_file::FFS_ATTRIB_CHECKSUM);
  EXPECT_EQ(File.Size, Raw.size());
  // The three bits together are 07h, the plain form of the state. The damage cases below also read
  // it complemented, as F8h.
  EXPECT_EQ(File.State, firmware_file::EFI_FILE_HEADER_CONSTRUCTION | firmware_file::EFI_FILE_HEADER_VALID |
                            firmware_file::EFI_FILE_DATA_VALID);
}

TEST(FirmwareFile, HoldsDependencyImageNameAndVersionSectionsInThatOrder) {
  const Bytes Raw = module::FileBytes(ZORVIK_FFS_FILE);
  const firmware_file::FirmwareFile File = firmware_file::ReadFirmwareFile(Raw);
  // Keeps the loop's index within the four entries of kExpected and makes the final back() valid.
  ASSERT_EQ(File.Sections.size(), 4u);

  // A version section starts with the build number, low byte first, then the text: 0102h is stored
  // as 02h 01h. A number above FFFFh does not fit the two bytes, and the braces reject it as a
  // narrowing conversion.
  Bytes Version = {ZORVIK_MODULE_BUILD_NUMBER & 0xFF, ZORVIK_MODULE_BUILD_NUMBER >> 8};
  const Bytes VersionText = Ucs2(ZORVIK_MODULE_VERSION);
  Version.insert(Version.end(), VersionText.begin(), VersionText.end());
  const struct {
    uint8_t Type;
    Bytes Content;
  } kExpected[] = {
      {firmware_file::EFI_SECTION_DXE_DEPEX, module::FileBytes(ZORVIK_DEPEX_FILE)},
      {firmware_file::EFI_SECTION_PE32, module::FileBytes(ZORVIK_DRIVER_IMAGE)},
      {firmware_file::EFI_SECTION_USER_INTERFACE, Ucs2("ZorvikPlatformDxe")},
      {firmware_file::EFI_SECTION_VERSION, Version},
  };

  // Tracks where the next section has to start. A section at 24 with size 31 ends at 55, so the
  // next is expected at 56.
  size_t Expected = firmware_file::kFileHeaderSize;
  for (size_t i = 0; i < File.Sections.size(); ++i) {
    const firmware_file::Section& S = File.Sections[i];
    SCOPED_TRACE("section " + std::to_string(i));
    // Each section starts at the first 4-byte boundary after the one before.
    EXPECT_EQ(S.Offset, Expected);
    EXPECT_EQ(S.Offset % firmware_file::kSectionAlignment, 0u);
    EXPECT_EQ(S.Type, kExpected[i].Type);
    // The size covers header and content but not the padding that follows.
    EXPECT_EQ(S.Size, firmware_file::kSectionHeaderSize + kExpected[i].Content.size());
    EXPECT_TRUE(S.Content == kExpected[i].Content);
    Expected = AlignUp(S.Offset + S.Size, firmware_file::kSectionAlignment);
  }
  // The file ends with its last section; a volume pads to the next file.
  EXPECT_EQ(File.Sections.back().Offset + File.Sections.back().Size, Raw.size());
}

// Recomputes both checksums after a change, so that a case reaches the
// structural check behind them.
void Reseal(Bytes& Raw) {
  // The checksum byte must be 0 while the sum is taken. State and the File checksum are set aside
  // and zeroed too, since the reader leaves both out of the header sum.
  Raw[firmware_file::kHeaderChecksumOffset] = 0;
  const uint8_t File = Raw[firmware_file::kFileChecksumOffset], State = Raw[firmware_file::kStateOffset];
  Raw[firmware_file::kFileChecksumOffset] = 0;
  Raw[firmware_file::kStateOffset] = 0;
  // The negated sum brings the header to 0 modulo 256: a sum of 35h gives a checksum of CBh, and
  // together they make 100h.
  Raw[firmware_file::kHeaderChecksumOffset] =
      static_cast<uint8_t>(-firmware_file::Sum8(Raw, 0, firmware_file::kFileHeaderSize));
  Raw[firmware_file::kFileChecksumOffset] = File;
  Raw[firmware_file::kStateOffset] = State;
  // Without the attribute the old File checksum stays in place, which is what the case that clears
  // the attribute relies on to reach the fixed-value check. Writing this byte after the header
  // checksum is harmless, as the header sum excludes it.
  if ((Raw[firmware_file::kAttributesOffset] & firmware_file::FFS_ATTRIB_CHECKSUM) != 0) {
    Raw[firmware_file::kFileChecksumOffset] =
        static_cast<uint8_t>(-firmware_file::Sum8(Raw, firmware_file::kFileHeaderSize, Raw.size()));
  }
}

// One way to spoil a good file. Apply changes a copy of the raw bytes and takes section offsets
// from the parse of the intact file.
struct Damage {
  const char* What;
  std::function<void(Bytes&, const firmware_file::FirmwareFile&)> Apply;
  // False where a checksum or an earlier check should catch the change itself; true where the
  // checksums must hold again for the reader to get as far as the check under test.
  bool Resealed;
  const char* Error;  // empty: the file still reads
};

TEST(FirmwareFileReader, CatchesEachKindOfDamage) {
  const Bytes Built = module::FileBytes(ZORVIK_FFS_FILE);
  const firmware_file::FirmwareFile Parsed = firmware_file::ReadFirmwareFile(Built);
  const firmware_file::Section& First = Parsed.Sections.front();
  ASSERT_NE((First.Offset + First.Size) % firmware_file::kSectionAlignment, 0u)
      << "the cases need padding after the first section";

  const Damage kCases[] = {
      {"a bit of the name flipped", [](Bytes& R, auto&) { R[3] ^= 0x10; }, false, "header checksum"},
      {"a bit of the image flipped", [](Bytes& R, auto& F) { R[F.Sections[1].Offset + 100] ^= 0x01; }, false,
       "data checksum"},
      {"the last byte cut off", [](Bytes& R, auto&) { R.pop_back(); }, false, "header size"},
      {"the state complemented, as a volume of erase polarity 1 stores it",
       [](Bytes& R, auto&) { R[firmware_file::kStateOffset] ^= 0xFF; }, false, ""},
      {"the first section longer than the file", [](Bytes& R, auto& F) { R[F.Sections[0].Offset + 2] = 0x7F; }, true,
       "does not fit the file"},
      {"a padding byte set", [](Bytes& R, auto& F) { R[F.Sections[0].Offset + F.Sections[0].Size] = 0x5A; }, true,
       "non-zero padding"},
      // Unchecked data carries AAh in place of a checksum. The built file's
      // own data checksum is AAh for one image in 256, so the case does not
      // keep it but stores 55h.
      {"data checksum attribute cleared, File checksum not AAh",
       [](Bytes& R, auto&) {
         R[firmware_file::kAttributesOffset] &= ~firmware_file::FFS_ATTRIB_CHECKSUM;
         R[firmware_file::kFileChecksumOffset] = static_cast<uint8_t>(~firmware_file::FFS_FIXED_CHECKSUM);
       },
       true, "other than AAh"},
      {"data checksum attribute cleared, File checksum AAh",
       [](Bytes& R, auto&) {
         R[firmware_file::kAttributesOffset] &= ~firmware_file::FFS_ATTRIB_CHECKSUM;
         R[firmware_file::kFileChecksumOffset] = firmware_file::FFS_FIXED_CHECKSUM;
       },
       true, ""},
      {"a large-file header announced",
       [](Bytes& R, auto&) { R[firmware_file::kAttributesOffset] |= firmware_file::FFS_ATTRIB_LARGE_FILE; }, true,
       "large file"},
  };
  for (const Damage& Case : kCases) {
    SCOPED_TRACE(Case.What);
    Bytes Raw = Built;
    Case.Apply(Raw, Parsed);
    if (Case.Resealed) Reseal(Raw);
    std::string Error;
    try {
      firmware_file::ReadFirmwareFile(Raw);
    } catch (const std::runtime_error& E) {
      Error = E.what();
    }
    if (*Case.Error == '\0') {
      EXPECT_EQ(Error, "");
    } else {
      EXPECT_NE(Error.find(Case.Error), std::string::npos) << "got \"" << Error << "\"";
    }
  }
}

}  // namespace
