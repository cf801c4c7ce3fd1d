// GUIDs in their registry text form, "ECCF73E1-E710-4931-BD29-50DE6DFA2E79".
#pragma once

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>

#include "uefi/base.h"

namespace tools {

// The length and every position are checked before any conversion, because std::stoul throws on
// text without digits and accepts leading spaces or a sign. Either letter case passes.
inline std::optional<EFI_GUID> ParseGuidText(const std::string& Text) {
  if (Text.size() != 36) return std::nullopt;
  for (size_t i = 0; i < Text.size(); ++i) {
    const bool Dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (Dash ? Text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(Text[i]))) return std::nullopt;
  }
  auto Field = [&Text](size_t At, size_t Digits) { return std::stoul(Text.substr(At, Digits), nullptr, 16); };
  EFI_GUID Guid;
  Guid.Data1 = static_cast<UINT32>(Field(0, 8));
  Guid.Data2 = static_cast<UINT16>(Field(9, 4));
  Guid.Data3 = static_cast<UINT16>(Field(14, 4));
  // The dash at index 23 shifts the last six bytes by one: i = 1 reads at 21, i = 2 at 24 and i =
  // 7 at 34.
  for (size_t i = 0; i < 8; ++i) Guid.Data4[i] = static_cast<UINT8>(Field(i < 2 ? 19 + 2 * i : 20 + 2 * i, 2));
  return Guid;
}

inline std::string GuidText(const EFI_GUID& Guid) {
  // 36 characters and the terminating NUL.
  char Text[37];
  std::snprintf(Text, sizeof(Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Guid.Data1, Guid.Data2,
                Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3], Guid.Data4[4], Guid.Data4[5],
                Guid.Data4[6], Guid.Data4[7]);
  return Text;
}

}  // namespace tools
