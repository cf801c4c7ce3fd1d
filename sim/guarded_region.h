// Platform memory that the driver may write only in the fields it owns. The
// region sits between guard bands; a snapshot taken before the driver runs is
// compared afterwards, bit by bit against the bits each byte may change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/trace.h"

namespace sim {

class GuardedRegion {
 public:
  static constexpr size_t kGuardBytes = 256;

  GuardedRegion(std::string Name, size_t Size, uint32_t FillSeed);
  ~GuardedRegion();
  GuardedRegion(const GuardedRegion&) = delete;
  GuardedRegion& operator=(const GuardedRegion&) = delete;

  uint8_t* Data() { return bytes_.data() + kGuardBytes; }
  const uint8_t* Data() const { return bytes_.data() + kGuardBytes; }
  size_t Size() const { return size_; }

  // Bits of [Offset, Offset + Length) that the driver may change.
  void AllowWrites(size_t Offset, size_t Length, uint8_t BitMask = 0xFF);
  // Takes the reference copy; call after the platform set its contents.
  void Snapshot();
  // The region's byte at Offset as it stood at the snapshot.
  uint8_t Initial(size_t Offset) const { return reference_[kGuardBytes + Offset]; }
  // Reports every byte changed outside its allowed bits, and any guard byte.
  void Check(Violations& Out) const;

 private:
  bool ChangesFixedBits(size_t Begin, size_t End) const;
  void CheckByte(size_t Index, Violations& Out) const;

  std::string name_;
  size_t size_;
  std::vector<uint8_t> bytes_;
  std::vector<uint8_t> reference_;
  // By index into bytes_, guard bands included (where nothing is writable).
  std::vector<uint8_t> writable_bits_;
};

}  // namespace sim
