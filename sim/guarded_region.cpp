#include "sim/guarded_region.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace sim {
namespace {

// A pseudo-random fill: the driver cannot find zeros or a pattern it expects.
// It depends only on the seed and the length, so each is made once.
const std::vector<uint8_t>& Fill(uint32_t Seed, size_t Length) {
  static std::map<std::pair<uint32_t, size_t>, std::vector<uint8_t>> Fills;
  std::vector<uint8_t>& Bytes = Fills[{Seed, Length}];
  if (Bytes.size() == Length) return Bytes;
  Bytes.resize(Length);
  uint32_t State = Seed | 1;
  for (auto& B : Bytes) {
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    B = static_cast<uint8_t>(State);
  }
  return Bytes;
}

// The buffers of regions gone, kept for the next ones: a fuzz target makes a
// notebook, and its regions, for every input, and allocating and freeing
// buffers of kilobytes was most of what a region cost. A region takes them
// over and fills every byte anew; nothing of the last holder is left.
struct SpareBuffers {
  std::vector<uint8_t> Bytes, Reference, WritableBits;
};
std::vector<SpareBuffers>& Spares() {
  static std::vector<SpareBuffers> Kept;
  return Kept;
}

}  // namespace

GuardedRegion::GuardedRegion(std::string Name, size_t Size, uint32_t FillSeed) : name_(std::move(Name)), size_(Size) {
  if (!Spares().empty()) {
    SpareBuffers& Spare = Spares().back();
    bytes_.swap(Spare.Bytes);
    reference_.swap(Spare.Reference);
    writable_bits_.swap(Spare.WritableBits);
    Spares().pop_back();
  }
  const std::vector<uint8_t>& Pattern = Fill(FillSeed, Size + 2 * kGuardBytes);
  bytes_.assign(Pattern.begin(), Pattern.end());
  writable_bits_.assign(bytes_.size(), 0);
  Snapshot();
}

GuardedRegion::~GuardedRegion() {
  Spares().push_back({std::move(bytes_), std::move(reference_), std::move(writable_bits_)});
}

void GuardedRegion::AllowWrites(size_t Offset, size_t Length, uint8_t BitMask) {
  if (Offset >= size_) return;
  const auto First = writable_bits_.begin() + static_cast<std::ptrdiff_t>(kGuardBytes + Offset);
  const auto Last = First + static_cast<std::ptrdiff_t>(std::min(Length, size_ - Offset));
  std::transform(First, Last, First, [BitMask](uint8_t Bits) { return static_cast<uint8_t>(Bits | BitMask); });
}

void GuardedRegion::Snapshot() { reference_ = bytes_; }

void GuardedRegion::Check(Violations& Out) const {
  // Most of a region is never written, and what is, is mostly the driver's
  // to write: blocks are passed over whole when they compare equal or change
  // only writable bits, and only a block that changes others is looked at
  // byte by byte, which only a violation does.
  constexpr size_t kBlock = 512;
  for (size_t Block = 0; Block < bytes_.size(); Block += kBlock) {
    const size_t End = std::min(Block + kBlock, bytes_.size());
    if (std::memcmp(&bytes_[Block], &reference_[Block], End - Block) == 0) continue;
    if (!ChangesFixedBits(Block, End)) continue;
    for (size_t i = Block; i < End; ++i) CheckByte(i, Out);
  }
}

// Eight bytes at a time: a block the driver wrote is mostly its own fields.
bool GuardedRegion::ChangesFixedBits(size_t Begin, size_t End) const {
  uint64_t Fixed = 0;
  size_t i = Begin;
  for (; i + 8 <= End; i += 8) {
    uint64_t Now, Before, Writable;
    std::memcpy(&Now, &bytes_[i], 8);
    std::memcpy(&Before, &reference_[i], 8);
    std::memcpy(&Writable, &writable_bits_[i], 8);
    Fixed |= (Now ^ Before) & ~Writable;
  }
  for (; i < End; ++i) Fixed |= (bytes_[i] ^ reference_[i]) & ~writable_bits_[i];
  return Fixed != 0;
}

void GuardedRegion::CheckByte(size_t i, Violations& Out) const {
  const uint8_t Changed = bytes_[i] ^ reference_[i];
  if (Changed == 0) return;
  const bool InRegion = i >= kGuardBytes && i < kGuardBytes + size_;
  if (!InRegion) {
    Out.Report(name_ + ": guard band written at offset " + std::to_string(static_cast<long>(i) - kGuardBytes));
    return;
  }
  const size_t Offset = i - kGuardBytes;
  if ((Changed & ~writable_bits_[i]) != 0) {
    Out.Report(name_ + ": byte " + Hex(Offset) + " changed outside the driver's fields (" + Hex(reference_[i]) +
               " -> " + Hex(bytes_[i]) + ")");
  }
}

}  // namespace sim
