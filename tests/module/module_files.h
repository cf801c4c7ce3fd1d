// The module files the build wrote, and the settings it wrote them with.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "uefi/base.h"

namespace module {

inline std::vector<uint8_t> FileBytes(const std::string& Path) {
  std::ifstream File(Path, std::ios::binary);
  if (!File) throw std::runtime_error("cannot open " + Path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(File), {});
}

// The 16 bytes of a GUID as they lie in memory and in the files.
inline std::array<uint8_t, 16> GuidBytes(const EFI_GUID& Guid) {
  std::array<uint8_t, 16> Bytes{};
  for (int i = 0; i < 4; ++i) Bytes[i] = static_cast<uint8_t>(Guid.Data1 >> (8 * i));
  for (int i = 0; i < 2; ++i) Bytes[4 + i] = static_cast<uint8_t>(Guid.Data2 >> (8 * i));
  for (int i = 0; i < 2; ++i) Bytes[6 + i] = static_cast<uint8_t>(Guid.Data3 >> (8 * i));
  for (int i = 0; i < 8; ++i) Bytes[8 + i] = Guid.Data4[i];
  return Bytes;
}

// "ECCF73E1-E710-4931-BD29-50DE6DFA2E79": Data1 to Data3 are stored
// little-endian, the last eight bytes in the order written.
inline std::array<uint8_t, 16> GuidBytes(const std::string& Text) {
  if (Text.size() != 36) throw std::runtime_error("not a GUID: " + Text);
  std::string Digits;
  for (const char Character : Text) {
    if (Character != '-') Digits += Character;
  }
  auto Byte = [&Digits](size_t Index) {
    return static_cast<uint8_t>(std::stoul(Digits.substr(2 * Index, 2), nullptr, 16));
  };
  std::array<uint8_t, 16> Bytes{};
  for (size_t i = 0; i < 4; ++i) Bytes[i] = Byte(3 - i);
  for (size_t i = 0; i < 2; ++i) Bytes[4 + i] = Byte(5 - i);
  for (size_t i = 0; i < 2; ++i) Bytes[6 + i] = Byte(7 - i);
  for (size_t i = 8; i < 16; ++i) Bytes[i] = Byte(i);
  return Bytes;
}

// A text as the firmware file's UI and version sections hold it: UCS-2,
// ending in a NUL character.
inline std::vector<uint8_t> Ucs2(const std::string& Text) {
  std::vector<uint8_t> Out;
  for (const char Character : Text) Out.insert(Out.end(), {static_cast<uint8_t>(Character), 0});
  Out.insert(Out.end(), {0, 0});
  return Out;
}

}  // namespace module
