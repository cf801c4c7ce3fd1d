#include "sim/faults.h"

namespace sim {

std::optional<uint64_t> Faults::Hit(const std::string& Name) {
  const unsigned N = ++calls_[Name];
  if (auto It = planned_.find({Name, N}); It != planned_.end()) return It->second;
  if (auto It = from_.find(Name); It != from_.end() && N >= It->second.first) return It->second.second;
  return std::nullopt;
}

unsigned Faults::Calls(const std::string& Name) const {
  auto It = calls_.find(Name);
  return It == calls_.end() ? 0 : It->second;
}

void Faults::Clear() {
  planned_.clear();
  from_.clear();
  calls_.clear();
}

}  // namespace sim
