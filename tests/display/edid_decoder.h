// Decodes an EDID 1.4 base block field by field, reading the VESA layout on
// its own terms (it shares no constant with the driver's EDID code), so that
// a block can be checked against the values a panel's datasheet gives.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

// Holds one detailed timing as DecodeDescriptor unpacks it, with split bit fields already joined
// into plain integers. The blanking counts are whole intervals that the sync offset and width fall
// inside, so active plus blank is the full line or frame.
struct DecodedDetailedTiming {
  uint32_t PixelClockKHz;
  int HorizontalActive;
  int HorizontalBlank;
  int VerticalActive;
  int VerticalBlank;
  int HorizontalSyncOffset;
  int HorizontalSyncWidth;
  int VerticalSyncOffset;
  int VerticalSyncWidth;
  int ImageWidthMm;
  int ImageHeightMm;
  int HorizontalBorder;
  int VerticalBorder;
  uint8_t Flags;

  double PixelClockMHz() const { return PixelClockKHz / 1000.0; }
  // Pixels per second over pixels per frame: 148500 kHz with totals of 2200 by 1125 gives 60 Hz. A
  // timing left zeroed divides 0 by 0 and yields NaN, so check IsDetailedTiming first.
  double RefreshHz() const {
    return PixelClockKHz * 1000.0 /
           (double(HorizontalActive + HorizontalBlank) * double(VerticalActive + VerticalBlank));
  }
  bool operator==(const DecodedDetailedTiming& Other) const;
};

struct DecodedDisplayDescriptor {
  bool ReservedBytesAreZero;  // bytes 2 and 4 around the tag
  uint8_t Tag;
  std::array<uint8_t, 13> Data;
  // Keeps all 13 bytes, including any line feed and padding after the text, so an expected string
  // must contain them too.
  std::string Text() const { return std::string(Data.begin(), Data.end()); }
};

// An 18-byte descriptor is either a detailed timing (non-zero pixel clock)
// or a display descriptor.
struct DecodedDescriptor {
  // Selects which member below was filled; the other stays all zero.
  bool IsDetailedTiming;
  DecodedDetailedTiming Timing;    // when IsDetailedTiming
  DecodedDisplayDescriptor Display;  // otherwise
};

struct Chromaticity {
  double X;
  double Y;
};

struct DecodedEdid {
  bool HeaderIsValid;
  std::string Manufacturer;
  uint16_t ProductCode;
  uint32_t SerialNumber;
  int WeekOfManufacture;
  int YearOfManufacture;
  int Version;
  int Revision;
  uint8_t VideoInputDefinition;
  int ScreenWidthCm;
  int ScreenHeightCm;
  double Gamma;
  uint8_t FeatureSupport;
  Chromaticity Red, Green, Blue, White;
  std::array<uint8_t, 3> EstablishedTimings;
  // First byte in the high half: bytes D1h, C0h read as D1C0h.
  std::array<uint16_t, 8> StandardTimings;
  std::array<DecodedDescriptor, 4> Descriptors;
  int ExtensionBlockCount;
  uint8_t ByteSum;  // all 128 bytes modulo 256; 0 when the checksum is right
};

// Compares every field, so a field added to the struct must be added here or differences in it go
// unnoticed.
inline bool DecodedDetailedTiming::operator==(const DecodedDetailedTiming& Other) const {
  return PixelClockKHz == Other.PixelClockKHz && HorizontalActive == Other.HorizontalActive &&
         HorizontalBlank == Other.HorizontalBlank && VerticalActive == Other.VerticalActive &&
         VerticalBlank == Other.VerticalBlank && HorizontalSyncOffset == Other.HorizontalSyncOffset &&
         HorizontalSyncWidth == Other.HorizontalSyncWidth && VerticalSyncOffset == Other.VerticalSyncOffset &&
         VerticalSyncWidth == Other.VerticalSyncWidth && ImageWidthMm == Other.ImageWidthMm &&
         ImageHeightMm == Other.ImageHeightMm && HorizontalBorder == Other.HorizontalBorder &&
         VerticalBorder == Other.VerticalBorder && Flags == Other.Flags;
}

// D must point at 18 readable bytes.
inline DecodedDescriptor DecodeDescriptor(const uint8_t* D) {
  DecodedDescriptor Result{};
  const uint16_t PixelClock10KHz = uint16_t(D[0] | D[1] << 8);
  Result.IsDetailedTiming = PixelClock10KHz != 0;
  if (Result.IsDetailedTiming) {
    DecodedDetailedTiming& T = Result.Timing;
    // The stored unit is 10 kHz: bytes 02h, 3Ah make 14850, hence 148500 kHz.
    T.PixelClockKHz = PixelClock10KHz * 10u;
    // Byte 4 carries the high four bits of both horizontal counts, active in its upper nibble: 80h
    // with 70h gives 780h, or 1920.
    T.HorizontalActive = D[2] | (D[4] >> 4) << 8;
    T.HorizontalBlank = D[3] | (D[4] & 0x0F) << 8;
    T.VerticalActive = D[5] | (D[7] >> 4) << 8;
    T.VerticalBlank = D[6] | (D[7] & 0x0F) << 8;
    T.HorizontalSyncOffset = D[8] | (D[11] >> 6 & 3) << 8;
    T.HorizontalSyncWidth = D[9] | (D[11] >> 4 & 3) << 8;
    // The vertical sync values have only four low bits, so their two high bits from byte 11 land
    // at bit 4, not bit 8. With byte 10 at 36h and byte 11 at 04h, the offset is 3 + 16 = 19 and
    // the width 6.
    T.VerticalSyncOffset = (D[10] >> 4) | (D[11] >> 2 & 3) << 4;
    T.VerticalSyncWidth = (D[10] & 0x0F) | (D[11] & 3) << 4;
    T.ImageWidthMm = D[12] | (D[14] >> 4) << 8;
    T.ImageHeightMm = D[13] | (D[14] & 0x0F) << 8;
    T.HorizontalBorder = D[15];
    T.VerticalBorder = D[16];
    T.Flags = D[17];
  } else {
    Result.Display.ReservedBytesAreZero = D[2] == 0 && D[4] == 0;
    Result.Display.Tag = D[3];
    for (int I = 0; I < 13; ++I) Result.Display.Data[I] = D[5 + I];
  }
  return Result;
}

// Chromaticity coordinates are 10-bit binary fractions: the high 8 bits in
// their own byte, the low 2 bits packed into byte 25 (red, green) or 26 (blue, white).
inline Chromaticity DecodeChromaticity(uint8_t High8X, uint8_t High8Y, uint8_t LowBits, int Shift) {
  // For A3h with low bits EEh and Shift 4, X is 652 + 3 = 655, about 0.640. Shift addresses Y's
  // bit pair; X's lies just above it.
  const int X = High8X << 2 | (LowBits >> (Shift + 2) & 3);
  const int Y = High8Y << 2 | (LowBits >> Shift & 3);
  return {X / 1024.0, Y / 1024.0};
}

// The array reference fixes the size at compile time. Decoding goes on after a bad header or sum,
// so callers check HeaderIsValid and ByteSum themselves.
inline DecodedEdid DecodeEdid(const uint8_t (&E)[128]) {
  DecodedEdid Result{};
  static constexpr uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  Result.HeaderIsValid = std::equal(kHeader, kHeader + 8, E);

  const uint16_t Name = uint16_t(E[8] << 8 | E[9]);
  // Three 5-bit letters, 1 standing for A, highest first: 0443h gives "ABC". Values outside 1 to
  // 26 are not rejected and yield non-letters.
  for (int Shift : {10, 5, 0}) Result.Manufacturer += char('A' - 1 + (Name >> Shift & 0x1F));

  Result.ProductCode = uint16_t(E[10] | E[11] << 8);
  // Widening before the shift keeps a top byte of 80h or more out of a signed int's sign bit.
  Result.SerialNumber = uint32_t(E[12]) | uint32_t(E[13]) << 8 | uint32_t(E[14]) << 16 | uint32_t(E[15]) << 24;
  Result.WeekOfManufacture = E[16];
  Result.YearOfManufacture = 1990 + E[17];
  Result.Version = E[18];
  Result.Revision = E[19];
  Result.VideoInputDefinition = E[20];
  Result.ScreenWidthCm = E[21];
  Result.ScreenHeightCm = E[22];
  // A stored 120 means 2.20.
  Result.Gamma = (E[23] + 100) / 100.0;
  Result.FeatureSupport = E[24];

  Result.Red = DecodeChromaticity(E[27], E[28], E[25], 4);
  Result.Green = DecodeChromaticity(E[29], E[30], E[25], 0);
  Result.Blue = DecodeChromaticity(E[31], E[32], E[26], 4);
  Result.White = DecodeChromaticity(E[33], E[34], E[26], 0);

  for (int I = 0; I < 3; ++I) Result.EstablishedTimings[I] = E[35 + I];
  for (int I = 0; I < 8; ++I) Result.StandardTimings[I] = uint16_t(E[38 + 2 * I] << 8 | E[39 + 2 * I]);
  // Descriptors start at 54, 72, 90 and 108; the last ends at byte 125, just before the extension
  // count.
  for (int I = 0; I < 4; ++I) Result.Descriptors[I] = DecodeDescriptor(E + 54 + 18 * I);

  Result.ExtensionBlockCount = E[126];
  uint8_t Sum = 0;
  for (uint8_t Byte : E) Sum = uint8_t(Sum + Byte);
  Result.ByteSum = Sum;
  return Result;
}
