#include "sim/guarded_region.h"

namespace sim {

GuardedRegion::GuardedRegion(std::string Name, size_t Size, uint32_t FillSeed)
    : name_(std::move(Name)), size_(Size), bytes_(Size + 2 * kGuardBytes), writable_bits_(Size, 0) {
  // A pseudo-random fill: the driver cannot find zeros or a pattern it expects.
  uint32_t State = FillSeed | 1;
  for (auto& B : bytes_) {
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    B = static_cast<uint8_t>(State);
  }
  Snapshot();
}

void GuardedRegion::AllowWrites(size_t Offset, size_t Length, uint8_t BitMask) {
  for (size_t i = Offset; i < Offset + Length && i < size_; ++i) writable_bits_[i] |= BitMask;
}

void GuardedRegion::Snapshot() { reference_ = bytes_; }

void GuardedRegion::Check(Violations& Out) const {
  for (size_t i = 0; i < bytes_.size(); ++i) {
    const uint8_t Changed = bytes_[i] ^ reference_[i];
    if (Changed == 0) continue;
    const bool InRegion = i >= kGuardBytes && i < kGuardBytes + size_;
    if (!InRegion) {
      Out.Report(name_ + ": guard band written at offset " + std::to_string(static_cast<long>(i) - kGuardBytes));
      continue;
    }
    const size_t Offset = i - kGuardBytes;
    if ((Changed & ~writable_bits_[Offset]) != 0) {
      Out.Report(name_ + ": byte " + Hex(Offset) + " changed outside the driver's fields (" + Hex(reference_[i]) +
                 " -> " + Hex(bytes_[i]) + ")");
    }
  }
}

}  // namespace sim
