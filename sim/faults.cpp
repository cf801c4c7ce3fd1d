#include "sim/faults.h"

namespace sim {

std::optional<uint64_t> Faults::Hit(const std::string& Name) {
  const unsigned N = ++calls_[Name];
  std::optional<uint64_t> Injected;
  if (auto It = planned_.find({Name, N}); It != planned_.end()) {
    Injected = It->second;
  } else if (auto From = from_.find(Name); From != from_.end() && N >= From->second.first) {
    Injected = From->second.second;
  } else if (plan_) {
    Injected = plan_(Name);
  }
  if (Injected) ++injections_;
  return Injected;
}

unsigned Faults::Calls(const std::string& Name) const {
  auto It = calls_.find(Name);
  return It == calls_.end() ? 0 : It->second;
}

void Faults::Clear() {
  planned_.clear();
  from_.clear();
  plan_ = nullptr;
  calls_.clear();
  injections_ = 0;
}

}  // namespace sim
