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
//
// Where the bytes the driver reads have a framing of their own, the input
// holds the content and the way the framing is broken, and the target builds
// the framed bytes from it (FramedDevicePath): otherwise nearly every input
// is spent on a framing the driver refuses at its first check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "uefi/device_path.h"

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
  // A count of at most MaxCount, then that many items, each read by its own
  // Layout.
  template <typename Item>
  void List(std::vector<Item>& Items, uint8_t MaxCount) {
    uint8_t Count;
    Field(Count, static_cast<uint8_t>(MaxCount + 1));
    Items.assign(Count, Item{});
    for (Item& I : Items) Layout(*this, I);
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
  template <typename Item>
  void List(std::vector<Item>& Items, uint8_t MaxCount) {
    const uint8_t Count = Items.size() < MaxCount ? static_cast<uint8_t>(Items.size()) : MaxCount;
    Out.push_back(Count);
    for (uint8_t i = 0; i < Count; ++i) Layout(*this, Items[i]);
  }

  Bytes Out;

 private:
  void Number(uint64_t Value, unsigned Bytes) {
    for (unsigned i = 0; i < Bytes; ++i) Out.push_back(static_cast<uint8_t>(Value >> (8 * i)));
  }
};

// A device path from another component, as nodes whose lengths add up and an
// end-of-entire-path node, then broken as Damage says. End-of-instance nodes
// (Type 7Fh, SubType 01h) are nodes like any other, so the nodes may make a
// multi-instance path.
struct DevicePathNode {
  uint8_t Type = 0;
  uint8_t SubType = 0;
  Bytes Body;  // after the 4-byte node header
};

enum PathDamage : uint8_t {
  kPathIntact,
  kNodeLengthChanged,  // the Length of node DamagedNode (the end node counts last) made DamageValue
  kPathEndMissing,     // no end-of-entire-path node
  kPathTruncated,      // only the first DamageValue bytes
  kPathRawBytes,       // Raw instead of the nodes, framed or not
  kPathDamages
};

struct FramedDevicePath {
  std::vector<DevicePathNode> Nodes;  // before the end-of-entire-path node
  uint8_t Damage = kPathIntact;
  uint8_t DamagedNode = 0;
  uint16_t DamageValue = 0;
  Bytes Raw;
  Bytes Tail;  // what lies behind the path in its buffer
};

constexpr uint8_t kMaxDevicePathNodes = 16;
// Long enough for one node to reach past the 1 KiB within which a path from
// another driver is walked.
constexpr size_t kMaxDevicePathNodeBody = 1100;
constexpr size_t kMaxRawDevicePath = 4096;
constexpr size_t kMaxDevicePathTail = 64;

template <typename Stream>
void Layout(Stream& S, DevicePathNode& Node) {
  S.Field(Node.Type);
  S.Field(Node.SubType);
  S.Field(Node.Body, kMaxDevicePathNodeBody);
}

template <typename Stream>
void Layout(Stream& S, FramedDevicePath& Path) {
  S.List(Path.Nodes, kMaxDevicePathNodes);
  S.Field(Path.Damage, kPathDamages);
  S.Field(Path.DamagedNode);
  S.Field(Path.DamageValue);
  S.Field(Path.Raw, kMaxRawDevicePath);
  S.Field(Path.Tail, kMaxDevicePathTail);
}

// The bytes of the path as its buffer holds them, the tail included.
inline Bytes PathBytes(const FramedDevicePath& Path) {
  Bytes Out;
  if (Path.Damage == kPathRawBytes) {
    Out = Path.Raw;
  } else {
    // Room for every node, the end node and the tail at once.
    size_t Length = 2 * sizeof(EFI_DEVICE_PATH_PROTOCOL) + Path.Tail.size();
    for (const DevicePathNode& Node : Path.Nodes) Length += sizeof(EFI_DEVICE_PATH_PROTOCOL) + Node.Body.size();
    Out.reserve(Length);
    std::vector<size_t> Starts;
    Starts.reserve(Path.Nodes.size() + 1);
    const auto Put = [&](uint8_t Type, uint8_t SubType, const Bytes& Body) {
      Starts.push_back(Out.size());
      const size_t Length = sizeof(EFI_DEVICE_PATH_PROTOCOL) + Body.size();
      Out.insert(Out.end(), {Type, SubType, static_cast<uint8_t>(Length), static_cast<uint8_t>(Length >> 8)});
      Out.insert(Out.end(), Body.begin(), Body.end());
    };
    for (const DevicePathNode& Node : Path.Nodes) Put(Node.Type, Node.SubType, Node.Body);
    if (Path.Damage != kPathEndMissing) Put(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {});
    if (Path.Damage == kNodeLengthChanged && !Starts.empty()) {
      const size_t At = Starts[Path.DamagedNode % Starts.size()];
      Out[At + 2] = static_cast<uint8_t>(Path.DamageValue);
      Out[At + 3] = static_cast<uint8_t>(Path.DamageValue >> 8);
    }
    if (Path.Damage == kPathTruncated && Path.DamageValue < Out.size()) Out.resize(Path.DamageValue);
  }
  Out.insert(Out.end(), Path.Tail.begin(), Path.Tail.end());
  return Out;
}

// The framing of a path a test board holds, for a seed: its nodes up to the
// end of the entire path and the bytes behind it as the tail. Bytes that are
// no well-formed path, or too large for the layout, are kept raw.
inline FramedDevicePath FramedPathOf(const Bytes& Path) {
  FramedDevicePath Framed;
  size_t At = 0;
  while (Path.size() - At >= sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    const uint8_t Type = Path[At], SubType = Path[At + 1];
    const size_t Length = Path[At + 2] | (Path[At + 3] << 8);
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Length > Path.size() - At) break;
    const auto Body = Path.begin() + static_cast<std::ptrdiff_t>(At + sizeof(EFI_DEVICE_PATH_PROTOCOL));
    const auto Next = Path.begin() + static_cast<std::ptrdiff_t>(At + Length);
    if (Type == END_DEVICE_PATH_TYPE && SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE && Length == kEndDevicePathNodeLength) {
      if (Path.end() - Next > static_cast<std::ptrdiff_t>(kMaxDevicePathTail)) break;
      Framed.Tail.assign(Next, Path.end());
      return Framed;
    }
    if (Framed.Nodes.size() == kMaxDevicePathNodes || Length - sizeof(EFI_DEVICE_PATH_PROTOCOL) > kMaxDevicePathNodeBody) {
      break;
    }
    Framed.Nodes.push_back({Type, SubType, Bytes(Body, Next)});
    At += Length;
  }
  FramedDevicePath Raw;
  Raw.Damage = kPathRawBytes;
  Raw.Raw = Path;
  return Raw;
}

}  // namespace fuzz
