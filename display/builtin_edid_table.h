// The EDIDs put in place of the panel's own for the eleven panels this
// platform ships with. Each base block is assembled at compile time from the
// fields that tell the panels apart; the bytes they all share and the checksum
// are filled in by BuildBuiltInEdid.
#pragma once

#include "display/edid_block.h"
#include "uefi/base.h"

struct EDID_DESCRIPTOR {
  UINT8 Bytes[kEdidDescriptorSize];
};

struct BUILT_IN_PANEL {
  UINT16 ProductCode;
  UINT8 WeekOfManufacture;
  UINT16 YearOfManufacture;  // the calendar year
  UINT8 VideoInputDefinition;
  UINT8 HorizontalScreenSizeCm;
  UINT8 VerticalScreenSizeCm;
  UINT8 ColorCharacteristics[kEdidColorCharacteristicsSize];
  EDID_DESCRIPTOR PreferredTiming;
  const EDID_DESCRIPTOR* SecondTiming;  // kRepeatPreferredTiming, or a second detailed timing
  UINT8 ManufacturerSpecifiedData[kDisplayDescriptorDataSize];
  // The model text exactly as the panel maker pads it; the array's last byte
  // is the string literal's terminator and is not part of the EDID.
  char AlphanumericDataString[kDisplayDescriptorDataSize + 1];
};

constexpr const EDID_DESCRIPTOR* kRepeatPreferredTiming = nullptr;

// The manufacturer ID as EDID compresses it: three letters of 5 bits each,
// 'A' = 1, the first letter in bits 14:10.
constexpr UINT16 EdidManufacturerName(const char (&Letters)[4]) {
  return static_cast<UINT16>(((Letters[0] - 'A' + 1) << 10) | ((Letters[1] - 'A' + 1) << 5) |
                             (Letters[2] - 'A' + 1));
}

constexpr UINT16 kBuiltInManufacturerName = EdidManufacturerName("ZRV");
static_assert(kBuiltInManufacturerName == 0x6A56);

constexpr UINT8 kBuiltInEdidVersion = 1;
constexpr UINT8 kBuiltInEdidRevision = 4;
constexpr UINT8 kBuiltInGamma = 220 - 100;  // 2.20
// DPMS standby, suspend and active-off; RGB 4:4:4 and YCrCb 4:4:4; the
// preferred timing is the panel's native mode.
constexpr UINT8 kBuiltInFeatureSupport = 0xEA;

constexpr UINT8 kDisplayPort6BitsPerColor = kEdidVideoInputDigital | kEdidColorBitDepth6 | kEdidInterfaceDisplayPort;
constexpr UINT8 kDisplayPort8BitsPerColor = kEdidVideoInputDigital | kEdidColorBitDepth8 | kEdidInterfaceDisplayPort;
static_assert(kDisplayPort6BitsPerColor == 0x95);
static_assert(kDisplayPort8BitsPerColor == 0xA5);

constexpr void PutEdidBytes(UINT8* To, const UINT8* From, UINTN Count) {
  for (UINTN Index = 0; Index < Count; ++Index) To[Index] = From[Index];
}

constexpr void PutDisplayDescriptor(UINT8* Descriptor, UINT8 Tag, const UINT8* Data) {
  for (UINTN Index = 0; Index < kDisplayDescriptorDataOffset; ++Index) Descriptor[Index] = 0;
  Descriptor[kDisplayDescriptorTagOffset] = Tag;
  PutEdidBytes(Descriptor + kDisplayDescriptorDataOffset, Data, kDisplayDescriptorDataSize);
}

constexpr EDID_BLOCK BuildBuiltInEdid(const BUILT_IN_PANEL& Panel) {
  EDID_BLOCK Block = {};
  UINT8* Bytes = Block.Bytes;

  PutEdidBytes(Bytes + kEdidHeaderOffset, kEdidHeader, kEdidHeaderSize);
  Bytes[kEdidManufacturerNameOffset] = static_cast<UINT8>(kBuiltInManufacturerName >> 8);
  Bytes[kEdidManufacturerNameOffset + 1] = static_cast<UINT8>(kBuiltInManufacturerName);
  Bytes[kEdidProductCodeOffset] = static_cast<UINT8>(Panel.ProductCode);
  Bytes[kEdidProductCodeOffset + 1] = static_cast<UINT8>(Panel.ProductCode >> 8);
  // The serial number (bytes 12–15) stays 0: the blocks describe a model, not a unit.
  Bytes[kEdidWeekOfManufactureOffset] = Panel.WeekOfManufacture;
  Bytes[kEdidYearOfManufactureOffset] = static_cast<UINT8>(Panel.YearOfManufacture - kEdidYearOfManufactureBase);
  Bytes[kEdidVersionOffset] = kBuiltInEdidVersion;
  Bytes[kEdidRevisionOffset] = kBuiltInEdidRevision;

  Bytes[kEdidVideoInputDefinitionOffset] = Panel.VideoInputDefinition;
  Bytes[kEdidHorizontalScreenSizeOffset] = Panel.HorizontalScreenSizeCm;
  Bytes[kEdidVerticalScreenSizeOffset] = Panel.VerticalScreenSizeCm;
  Bytes[kEdidGammaOffset] = kBuiltInGamma;
  Bytes[kEdidFeatureSupportOffset] = kBuiltInFeatureSupport;
  PutEdidBytes(Bytes + kEdidColorCharacteristicsOffset, Panel.ColorCharacteristics, kEdidColorCharacteristicsSize);

  // No established timings (bytes 35–37 stay 0) and no standard timings: a
  // panel runs its detailed timings only.
  for (UINTN Index = 0; Index < 2 * kEdidStandardTimingCount; ++Index) {
    Bytes[kEdidStandardTimingsOffset + Index] = kEdidStandardTimingUnused;
  }

  const EDID_DESCRIPTOR& SecondTiming =
      Panel.SecondTiming != kRepeatPreferredTiming ? *Panel.SecondTiming : Panel.PreferredTiming;
  PutEdidBytes(Bytes + kEdidFirstDescriptorOffset, Panel.PreferredTiming.Bytes, kEdidDescriptorSize);
  PutEdidBytes(Bytes + kEdidSecondDescriptorOffset, SecondTiming.Bytes, kEdidDescriptorSize);
  PutDisplayDescriptor(Bytes + kEdidThirdDescriptorOffset, kDisplayDescriptorTagManufacturerSpecified,
                       Panel.ManufacturerSpecifiedData);

  UINT8 Text[kDisplayDescriptorDataSize] = {};
  for (UINTN Index = 0; Index < kDisplayDescriptorDataSize; ++Index) {
    Text[Index] = static_cast<UINT8>(Panel.AlphanumericDataString[Index]);
  }
  PutDisplayDescriptor(Bytes + kEdidFourthDescriptorOffset, kDisplayDescriptorTagAlphanumericDataString, Text);

  Bytes[kEdidExtensionBlockCountOffset] = 0;  // a base block only
  Bytes[kEdidChecksumOffset] = static_cast<UINT8>(0x100 - EdidBlockSum(Bytes));
  return Block;
}

// The two panels whose second detailed timing is not a repeat of the preferred
// one: a 48 Hz mode with the same resolution and pixel clock, reached by a
// longer vertical blank.
constexpr EDID_DESCRIPTOR kB173HAN010Timing48Hz = {
    {0xFA, 0x37, 0x80, 0xDC, 0x70, 0x38, 0x3B, 0x41, 0x10, 0x10, 0x3E, 0x00, 0x7E, 0xD7, 0x10, 0x00, 0x00, 0x18}};
constexpr EDID_DESCRIPTOR kLTN173HL01801Timing48Hz = {
    {0x62, 0x39, 0x80, 0xDC, 0x70, 0x38, 0x5E, 0x41, 0x30, 0x20, 0x25, 0x00, 0x7E, 0xD7, 0x10, 0x00, 0x00, 0x19}};

// Order matters: identification takes the first entry whose fourth descriptor
// equals the panel's, and records no S3 boot-script entries for the first three.
constexpr EDID_BLOCK kBuiltInEdidTable[] = {
    // 0
    BuildBuiltInEdid({0x4121, 0, 2014, kDisplayPort6BitsPerColor, 38, 21,
                      {0xEC, 0x05, 0xA3, 0x55, 0x4E, 0x9B, 0x26, 0x0F, 0x50, 0x54},
                      {{0xFA, 0x37, 0x80, 0xDC, 0x70, 0x38, 0x24, 0x40, 0x10, 0x10, 0x3E, 0x00, 0x7E, 0xD7, 0x10, 0x00,
                        0x00, 0x18}},
                      &kB173HAN010Timing48Hz,
                      {0xD1, 0x09, 0x30, 0xD1, 0x09, 0x30, 0x1B, 0x0A, 0x00, 0x06, 0xAF, 0x9D, 0x10},
                      "B173HAN01.0" "\x20\x0A"}),
    // 1
    BuildBuiltInEdid({0x40BA, 0, 2015, kDisplayPort6BitsPerColor, 34, 19,
                      {0x9C, 0x75, 0x95, 0x58, 0x54, 0x8F, 0x28, 0x21, 0x50, 0x54},
                      {{0xD2, 0x37, 0x80, 0xA2, 0x70, 0x38, 0x40, 0x40, 0x30, 0x20, 0x25, 0x00, 0x58, 0xC2, 0x10, 0x00,
                        0x00, 0x19}},
                      kRepeatPreferredTiming,
                      {0xD1, 0x09, 0x3C, 0xD1, 0x09, 0x3C, 0x19, 0x0A, 0x00, 0x4C, 0x83, 0x52, 0x48},
                      "LTN156HL09901"}),
    // 2
    BuildBuiltInEdid({0x4123, 0, 2015, kDisplayPort8BitsPerColor, 38, 21,
                      {0xB6, 0x51, 0xA8, 0x52, 0x42, 0xAC, 0x27, 0x09, 0x50, 0x54},
                      {{0xD2, 0xD2, 0x00, 0xCA, 0xF0, 0x70, 0x41, 0x80, 0xB2, 0x08, 0x08, 0x04, 0x7E, 0xD7, 0x10, 0x00,
                        0x00, 0x1E}},
                      kRepeatPreferredTiming,
                      {0xFF, 0x09, 0x3C, 0xFF, 0x09, 0x3C, 0x1E, 0x0A, 0x00, 0x34, 0xA9, 0xA2, 0x96},
                      "VVX17P051J00" "\x0A"}),
    // 3
    BuildBuiltInEdid({0x40BA, 1, 2015, kDisplayPort6BitsPerColor, 34, 19,
                      {0x24, 0x10, 0x97, 0x59, 0x54, 0x8E, 0x27, 0x1E, 0x50, 0x54},
                      {{0x3C, 0x37, 0x80, 0xDE, 0x70, 0x38, 0x14, 0x40, 0x30, 0x20, 0x36, 0x00, 0x58, 0xC2, 0x10, 0x00,
                        0x00, 0x1A}},
                      kRepeatPreferredTiming,
                      {0xD1, 0x09, 0x3C, 0xD1, 0x09, 0x3C, 0x19, 0x0A, 0x00, 0x09, 0xE5, 0x30, 0x06},
                      "NV156FHM-N42" "\x0A"}),
    // 4
    BuildBuiltInEdid({0x40BA, 0, 2015, kDisplayPort6BitsPerColor, 34, 19,
                      {0xA1, 0xC5, 0x94, 0x59, 0x57, 0x8F, 0x27, 0x20, 0x50, 0x54},
                      {{0x2E, 0x36, 0x80, 0xA0, 0x70, 0x38, 0x1F, 0x40, 0x30, 0x20, 0x35, 0x00, 0x58, 0xC2, 0x10, 0x00,
                        0x00, 0x1A}},
                      kRepeatPreferredTiming,
                      {0xD1, 0x09, 0x3C, 0xD1, 0x09, 0x3C, 0x19, 0x0A, 0x00, 0x30, 0xE4, 0xA7, 0x04},
                      "LP156WF6-SPK1"}),
    // 5
    BuildBuiltInEdid({0x40BA, 0, 2014, kDisplayPort6BitsPerColor, 34, 19,
                      {0x9C, 0x75, 0x95, 0x58, 0x54, 0x8F, 0x28, 0x21, 0x50, 0x54},
                      {{0xD2, 0x37, 0x80, 0xA2, 0x70, 0x38, 0x40, 0x40, 0x30, 0x20, 0x25, 0x00, 0x58, 0xC2, 0x10, 0x00,
                        0x00, 0x19}},
                      kRepeatPreferredTiming,
                      {0xD1, 0x09, 0x3C, 0xD1, 0x09, 0x3C, 0x19, 0x0A, 0x00, 0x4C, 0x83, 0x52, 0x37},
                      "LTN156HL09401"}),
    // 6
    BuildBuiltInEdid({0x40BD, 36, 2015, kDisplayPort8BitsPerColor, 35, 19,
                      {0xDF, 0x50, 0xA3, 0x54, 0x35, 0xB5, 0x26, 0x0F, 0x50, 0x54},
                      {{0x4D, 0xD0, 0x00, 0xA0, 0xF0, 0x70, 0x3E, 0x80, 0x30, 0x20, 0x35, 0x00, 0x5A, 0xC2, 0x10, 0x00,
                        0x00, 0x18}},
                      kRepeatPreferredTiming,
                      {0xFF, 0x09, 0x3C, 0xFF, 0x09, 0x3C, 0x1E, 0x0A, 0x00, 0x4D, 0x10, 0x3B, 0x14},
                      "LQ156D1JW05" "\x0A\x20"}),
    // 7
    BuildBuiltInEdid({0x4121, 0, 2014, kDisplayPort8BitsPerColor, 38, 21,
                      {0x34, 0xA5, 0xA5, 0x55, 0x4E, 0x9C, 0x26, 0x10, 0x50, 0x54},
                      {{0x62, 0x39, 0x80, 0xDC, 0x70, 0x38, 0x40, 0x40, 0x30, 0x20, 0x25, 0x00, 0x7E, 0xD7, 0x10, 0x00,
                        0x00, 0x19}},
                      &kLTN173HL01801Timing48Hz,
                      {0xD1, 0x09, 0x30, 0xD1, 0x09, 0x30, 0x1B, 0x0A, 0x00, 0x4C, 0x83, 0x56, 0x32},
                      "LTN173HL01801"}),
    // 8
    BuildBuiltInEdid({0x40BA, 0, 2015, kDisplayPort6BitsPerColor, 34, 19,
                      {0x9C, 0x75, 0x95, 0x58, 0x54, 0x8F, 0x28, 0x21, 0x50, 0x54},
                      {{0x29, 0x36, 0x80, 0xA0, 0x70, 0x38, 0x1F, 0x40, 0x30, 0x20, 0x25, 0x00, 0x58, 0xC2, 0x10, 0x00,
                        0x00, 0x19}},
                      kRepeatPreferredTiming,
                      {0xD1, 0x09, 0x3C, 0xD1, 0x09, 0x3C, 0x19, 0x0A, 0x00, 0x4C, 0x83, 0x52, 0x51},
                      "LTN156HL09902"}),
    // 9
    BuildBuiltInEdid({0x40BA, 0, 2016, kDisplayPort6BitsPerColor, 34, 19,
                      {0x2E, 0x8E, 0x95, 0x58, 0x59, 0x93, 0x29, 0x25, 0x53, 0x5A},
                      {{0x14, 0x37, 0x80, 0xB4, 0x70, 0x38, 0x26, 0x40, 0x6C, 0x30, 0xAA, 0x00, 0x58, 0xC1, 0x10, 0x00,
                        0x00, 0x18}},
                      kRepeatPreferredTiming,
                      {0xD1, 0x09, 0x3C, 0xD1, 0x09, 0x3C, 0x19, 0x0A, 0x00, 0x06, 0xAF, 0xED, 0x44},
                      "B156HAN04.4" "\x20\x0A"}),
    // 10
    BuildBuiltInEdid({0x40BA, 0, 2016, kDisplayPort6BitsPerColor, 34, 19,
                      {0xA1, 0xC5, 0x94, 0x59, 0x57, 0x8F, 0x27, 0x20, 0x50, 0x54},
                      {{0x2E, 0x36, 0x80, 0xA0, 0x70, 0x38, 0x1F, 0x40, 0x30, 0x20, 0x35, 0x00, 0x58, 0xC2, 0x10, 0x00,
                        0x00, 0x1A}},
                      kRepeatPreferredTiming,
                      {0xD1, 0x09, 0x3C, 0xD1, 0x09, 0x3C, 0x19, 0x0A, 0x00, 0x30, 0xE4, 0x4F, 0x05},
                      "LP156WF6-SPK3"}),
};

constexpr UINTN kBuiltInEdidCount = sizeof(kBuiltInEdidTable) / sizeof(kBuiltInEdidTable[0]);
static_assert(kBuiltInEdidCount == 11);

constexpr bool EveryBuiltInEdidPassesValidation() {
  for (const EDID_BLOCK& Block : kBuiltInEdidTable) {
    if (!HasEdidHeader(Block.Bytes) || EdidBlockSum(Block.Bytes) != 0) return false;
  }
  return true;
}
static_assert(EveryBuiltInEdidPassesValidation());

// A shorter model text would leave a 00h in the descriptor where the panel
// sends its padding, and the panel would never match.
constexpr bool EveryModelTextFillsItsDescriptor() {
  for (const EDID_BLOCK& Block : kBuiltInEdidTable) {
    for (UINTN Index = 0; Index < kDisplayDescriptorDataSize; ++Index) {
      if (Block.Bytes[kEdidFourthDescriptorOffset + kDisplayDescriptorDataOffset + Index] == 0) return false;
    }
  }
  return true;
}
static_assert(EveryModelTextFillsItsDescriptor());

// An entry whose fourth descriptor repeats an earlier one could never be chosen.
constexpr bool EveryPanelIdentityIsDistinct() {
  for (UINTN Later = 1; Later < kBuiltInEdidCount; ++Later) {
    for (UINTN Earlier = 0; Earlier < Later; ++Earlier) {
      if (EdidPanelIdentitiesEqual(kBuiltInEdidTable[Later].Bytes, kBuiltInEdidTable[Earlier].Bytes)) return false;
    }
  }
  return true;
}
static_assert(EveryPanelIdentityIsDistinct());
