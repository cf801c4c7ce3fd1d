#include "sim/foreign_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace sim {

ForeignBytes::ForeignBytes(std::vector<uint8_t> Bytes) : original_(std::move(Bytes)) {
  const size_t Page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t DataPages = (original_.size() + Page - 1) / Page;
  mapping_size_ = (DataPages + 1) * Page;
  mapping_ = mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping_ == MAP_FAILED) std::abort();
  uint8_t* Guard = static_cast<uint8_t*>(mapping_) + DataPages * Page;
  if (mprotect(Guard, Page, PROT_NONE) != 0) std::abort();
  data_ = Guard - original_.size();
  if (!original_.empty()) std::memcpy(data_, original_.data(), original_.size());
}

ForeignBytes::~ForeignBytes() { munmap(mapping_, mapping_size_); }

bool ForeignBytes::Unchanged() const {
  return original_.empty() || std::memcmp(data_, original_.data(), original_.size()) == 0;
}

}  // namespace sim
