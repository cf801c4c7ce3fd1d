// Serialization of the firmware layouts for the host tools that write them,
// and whole-file I/O. The packed layout structures are copied out as they
// lie in memory, which on the little-endian host is their on-flash form.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "firmware layouts are written in host byte order");

namespace tools {

using Bytes = std::vector<uint8_t>;

template <typename T>
void AppendObject(Bytes& Out, const T& Object) {
  static_assert(std::is_trivially_copyable_v<T>);
  const auto* First = reinterpret_cast<const uint8_t*>(&Object);
  Out.insert(Out.end(), First, First + sizeof(T));
}

inline void StoreSize24(uint8_t (&Size)[3], uint32_t Value) {
  for (size_t i = 0; i < 3; ++i) Size[i] = static_cast<uint8_t>(Value >> (8 * i));
}

// A NUL-terminated UCS-2 string; the text is plain ASCII.
inline void AppendUcs2(Bytes& Out, const std::string& Text) {
  for (const char Character : Text) AppendObject(Out, static_cast<uint16_t>(static_cast<unsigned char>(Character)));
  AppendObject(Out, uint16_t{0});
}

// The value that makes the bytes, added to it, sum to 0 in 8 bits.
inline uint8_t Checksum8(const uint8_t* Data, size_t Size) {
  uint8_t Sum = 0;
  for (size_t i = 0; i < Size; ++i) Sum = static_cast<uint8_t>(Sum + Data[i]);
  return static_cast<uint8_t>(0x100 - Sum);
}

// The value that makes the little-endian UINT16 words, added to it, sum to 0.
inline uint16_t Checksum16(const uint8_t* Data, size_t Size) {
  uint16_t Sum = 0;
  for (size_t i = 0; i + 1 < Size; i += 2) Sum = static_cast<uint16_t>(Sum + (Data[i] | Data[i + 1] << 8));
  return static_cast<uint16_t>(0x10000 - Sum);
}

inline std::optional<Bytes> ReadFileBytes(const std::string& Path) {
  std::ifstream File(Path, std::ios::binary);
  if (!File) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(File), {});
}

// Written beside the target and renamed over it, so a failed run never
// leaves a partial file that a later build would take as current.
inline bool WriteFileBytes(const std::string& Path, const Bytes& Data) {
  const std::string Temporary = Path + ".partial";
  std::ofstream File(Temporary, std::ios::binary | std::ios::trunc);
  File.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
  File.close();
  if (!File) {
    std::remove(Temporary.c_str());
    return false;
  }
  return std::rename(Temporary.c_str(), Path.c_str()) == 0;
}

}  // namespace tools
