// The fields a fuzz target takes from the fuzzer's bytes. A target lays its
// input out once, as a function template over the stream:
//
//   template <typename Stream>
//   void Layout(Stream& S, ConOutInput& In) {
//     S.Field(In.PrimaryDisplay);
//     S.Field(In.ConOut, kMaxConOutSize);
//   }
//
// FieldReader fills the input from the fuzzer's bytes; FieldWriter turns an
// input made from a test board into the bytes of a seed, in the same layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

using Bytes = std::vector<uint8_t>;

// Reads front to back, numbers little-endian. Past the end every number
// reads 0 and every byte string is empty, so any input is a whole one.
class FieldReader {
 public:
  FieldReader(const uint8_t* Data, size_t Size) : data_(Data), size_(Size) {}

  void Field(bool& Value) { Value = (Next() & 1) != 0; }
  void Field(uint8_t& Value) { Value = Next(); }
  void Field(uint16_t& Value) { Value = static_cast<uint16_t>(Number(2)); }
  void Field(uint32_t& Value) { Value = static_cast<uint32_t>(Number(4)); }
  void Field(uint64_t& Value) { Value = Number(8); }
  // One of Choices values, 0 to Choices - 1.
  void Field(uint8_t& Value, uint8_t Choices) { Value = Next() % Choices; }
  // A 16-bit length, then that many bytes, as many of them as the input
  // holds; never more than MaxSize.
  void Field(Bytes& Value, size_t MaxSize) {
    uint16_t Length;
    Field(Length);
    const size_t Taken = Length < MaxSize ? Length : MaxSize;
    Value.clear();
    while (Value.size() < Taken && at_ < size_) Value.push_back(data_[at_++]);
  }

 private:
  uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  uint64_t Number(unsigned Bytes) {
    uint64_t Value = 0;
    for (unsigned i = 0; i < Bytes; ++i) Value |= uint64_t{Next()} << (8 * i);
    return Value;
  }

  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

class FieldWriter {
 public:
  void Field(const bool& Value) { Out.push_back(Value ? 1 : 0); }
  void Field(const uint8_t& Value) { Out.push_back(Value); }
  void Field(const uint16_t& Value) { Number(Value, 2); }
  void Field(const uint32_t& Value) { Number(Value, 4); }
  void Field(const uint64_t& Value) { Number(Value, 8); }
  void Field(const uint8_t& Value, uint8_t) { Out.push_back(Value); }
  void Field(const Bytes& Value, size_t MaxSize) {
    const size_t Length = Value.size() < MaxSize ? Value.size() : MaxSize;
    Number(Length, 2);
    Out.insert(Out.end(), Value.begin(), Value.begin() + static_cast<std::ptrdiff_t>(Length));
  }

  Bytes Out;

 private:
  void Number(uint64_t Value, unsigned Bytes) {
    for (unsigned i = 0; i < Bytes; ++i) Out.push_back(static_cast<uint8_t>(Value >> (8 * i)));
  }
};

}  // namespace fuzz
