#include "sim/foreign_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace sim {
namespace {

// Mappings given back, by size, with their data pages zeroed and their last
// page still inaccessible: as good as fresh ones, without the system calls
// that would otherwise cost more than a boot of the driver.
struct Mapping {
  void* At;
  size_t Size;
};
std::vector<Mapping>& SpareMappings() {
  static std::vector<Mapping> Spare;
  return Spare;
}
constexpr size_t kMaxSpareMappings = 32;

size_t PageSize() {
  static const size_t Page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return Page;
}

void* MapWithGuard(size_t Size) {
  std::vector<Mapping>& Spare = SpareMappings();
  for (auto It = Spare.begin(); It != Spare.end(); ++It) {
    if (It->Size != Size) continue;
    void* At = It->At;
    Spare.erase(It);
    return At;
  }
  void* At = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (At == MAP_FAILED) std::abort();
  if (mprotect(static_cast<uint8_t*>(At) + Size - PageSize(), PageSize(), PROT_NONE) != 0) std::abort();
  return At;
}

void Unmap(void* At, size_t Size) {
  std::vector<Mapping>& Spare = SpareMappings();
  if (Spare.size() >= kMaxSpareMappings) {
    munmap(At, Size);
    return;
  }
  std::memset(At, 0, Size - PageSize());
  Spare.push_back({At, Size});
}

}  // namespace

ForeignBytes::ForeignBytes(std::vector<uint8_t> Bytes) : original_(std::move(Bytes)) {
  const size_t Page = PageSize();
  const size_t DataPages = (original_.size() + Page - 1) / Page;
  mapping_size_ = (DataPages + 1) * Page;
  mapping_ = MapWithGuard(mapping_size_);
  data_ = static_cast<uint8_t*>(mapping_) + DataPages * Page - original_.size();
  if (!original_.empty()) std::memcpy(data_, original_.data(), original_.size());
}

ForeignBytes::~ForeignBytes() { Unmap(mapping_, mapping_size_); }

bool ForeignBytes::Unchanged() const {
  return original_.empty() || std::memcmp(data_, original_.data(), original_.size()) == 0;
}

}  // namespace sim
