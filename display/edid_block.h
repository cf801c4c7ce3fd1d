// The EDID 1.4 base block: its size, the byte positions this driver reads or
// writes (decimal, as the VESA E-EDID standard numbers them) and the two
// integrity checks every base block must pass.
#pragma once

#include "uefi/base.h"

constexpr UINTN kEdidBlockSize = 128;

struct EDID_BLOCK {
  UINT8 Bytes[kEdidBlockSize];
};
static_assert(sizeof(EDID_BLOCK) == kEdidBlockSize);

constexpr UINTN kEdidHeaderOffset = 0;
constexpr UINTN kEdidHeaderSize = 8;
constexpr UINT8 kEdidHeader[kEdidHeaderSize] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Vendor and product identification.
constexpr UINTN kEdidManufacturerNameOffset = 8;  // 16 bits, big-endian
constexpr UINTN kEdidProductCodeOffset = 10;      // 16 bits, little-endian
constexpr UINTN kEdidWeekOfManufactureOffset = 16;
constexpr UINTN kEdidYearOfManufactureOffset = 17;
constexpr UINT16 kEdidYearOfManufactureBase = 1990;  // byte 17 holds the year minus this

constexpr UINTN kEdidVersionOffset = 18;
constexpr UINTN kEdidRevisionOffset = 19;

// Basic display parameters and features.
constexpr UINTN kEdidVideoInputDefinitionOffset = 20;
constexpr UINTN kEdidHorizontalScreenSizeOffset = 21;  // cm
constexpr UINTN kEdidVerticalScreenSizeOffset = 22;    // cm
constexpr UINTN kEdidGammaOffset = 23;                 // gamma × 100 − 100
constexpr UINTN kEdidFeatureSupportOffset = 24;

// Video input definition (byte 20) of a digital input.
constexpr UINT8 kEdidVideoInputDigital = 0x80;
constexpr UINT8 kEdidColorBitDepth6 = 0x10;
constexpr UINT8 kEdidColorBitDepth8 = 0x20;
constexpr UINT8 kEdidInterfaceDisplayPort = 0x05;

constexpr UINTN kEdidColorCharacteristicsOffset = 25;
constexpr UINTN kEdidColorCharacteristicsSize = 10;
constexpr UINTN kEdidStandardTimingsOffset = 38;
constexpr UINTN kEdidStandardTimingCount = 8;
constexpr UINT8 kEdidStandardTimingUnused = 0x01;  // both bytes of an empty slot

constexpr UINTN kEdidExtensionBlockCountOffset = 126;
constexpr UINTN kEdidChecksumOffset = 127;

// The four 18-byte descriptors. The first is the preferred timing mode; a
// descriptor whose first two bytes (a detailed timing's pixel clock) are 0 is
// a display descriptor instead.
constexpr UINTN kEdidDescriptorSize = 18;
constexpr UINTN kEdidFirstDescriptorOffset = 54;
constexpr UINTN kEdidSecondDescriptorOffset = 72;
constexpr UINTN kEdidThirdDescriptorOffset = 90;
constexpr UINTN kEdidFourthDescriptorOffset = 108;

// Inside a display descriptor: 00 00 00, the tag, 00, then 13 data bytes.
constexpr UINTN kDisplayDescriptorTagOffset = 3;
constexpr UINTN kDisplayDescriptorDataOffset = 5;
constexpr UINTN kDisplayDescriptorDataSize = 13;
constexpr UINT8 kDisplayDescriptorTagManufacturerSpecified = 0x0F;  // one of the tags 00h–0Fh left to the maker
constexpr UINT8 kDisplayDescriptorTagAlphanumericDataString = 0xFE;
static_assert(kDisplayDescriptorDataOffset + kDisplayDescriptorDataSize == kEdidDescriptorSize);
static_assert(kEdidFourthDescriptorOffset + kEdidDescriptorSize == kEdidExtensionBlockCountOffset);

// Inside a detailed timing: the horizontal addressable (active) pixels, the
// low 8 bits in one byte and the high 4 in bits 7:4 of another.
constexpr UINTN kDetailedTimingHorizontalAddressableLowOffset = 2;
constexpr UINTN kDetailedTimingHorizontalAddressableHighOffset = 4;
constexpr UINT8 kDetailedTimingHorizontalAddressableHighMask = 0xF0;

// The preferred timing's horizontal addressable pixels: the panel's width.
constexpr UINTN kEdidPreferredHorizontalAddressableLowOffset =
    kEdidFirstDescriptorOffset + kDetailedTimingHorizontalAddressableLowOffset;
constexpr UINTN kEdidPreferredHorizontalAddressableHighOffset =
    kEdidFirstDescriptorOffset + kDetailedTimingHorizontalAddressableHighOffset;
static_assert(kEdidPreferredHorizontalAddressableLowOffset == 56);
static_assert(kEdidPreferredHorizontalAddressableHighOffset == 58);

// The seventh data byte of the manufacturer-specified third descriptor is the
// panel class code; the firmware's ACPI code keys its per-panel record on it.
constexpr UINTN kEdidPanelClassCodeOffset = kEdidThirdDescriptorOffset + kDisplayDescriptorDataOffset + 6;
static_assert(kEdidPanelClassCodeOffset == 101);

// The fourth descriptor carries the panel's model text; a panel is known by
// these 18 bytes, header and padding included.
constexpr UINTN kEdidPanelIdentityOffset = kEdidFourthDescriptorOffset;
constexpr UINTN kEdidPanelIdentitySize = kEdidDescriptorSize;

constexpr bool EdidPanelIdentitiesEqual(const UINT8* First, const UINT8* Second) {
  for (UINTN Index = kEdidPanelIdentityOffset; Index < kEdidPanelIdentityOffset + kEdidPanelIdentitySize; ++Index) {
    if (First[Index] != Second[Index]) return false;
  }
  return true;
}

// The sum of all 128 bytes modulo 256; 0 for a block with a valid checksum.
constexpr UINT8 EdidBlockSum(const UINT8* Bytes) {
  UINT8 Sum = 0;
  for (UINTN Index = 0; Index < kEdidBlockSize; ++Index) {
    Sum = static_cast<UINT8>(Sum + Bytes[Index]);
  }
  return Sum;
}

constexpr bool HasEdidHeader(const UINT8* Bytes) {
  for (UINTN Index = 0; Index < kEdidHeaderSize; ++Index) {
    if (Bytes[kEdidHeaderOffset + Index] != kEdidHeader[Index]) return false;
  }
  return true;
}
