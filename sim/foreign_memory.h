// Memory that belongs to another firmware driver and reaches this one only
// by pointer, such as an EDID buffer or a device path. The bytes end exactly
// where an inaccessible page begins, so a read past their end faults at
// once instead of finding something plausible; and they are compared with
// what was given at the end of a boot, since the driver must never write them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class ForeignBytes {
 public:
  explicit ForeignBytes(std::vector<uint8_t> Bytes);
  ~ForeignBytes();
  ForeignBytes(const ForeignBytes&) = delete;
  ForeignBytes& operator=(const ForeignBytes&) = delete;

  // For no bytes at all, the start of the inaccessible page.
  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }
  size_t Size() const { return original_.size(); }
  bool Unchanged() const;

 private:
  void* mapping_ = nullptr;
  size_t mapping_size_ = 0;
  uint8_t* data_ = nullptr;
  std::vector<uint8_t> original_;
};

}  // namespace sim
