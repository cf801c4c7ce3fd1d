#include "sim/faults.h"

namespace sim {

Faults::Count& Faults::CountOf(const std::string& Name) {
  if (last_ == counts_.end() || last_->first != Name) last_ = counts_.try_emplace(Name).first;
  return last_->second;
}

bool Faults::InPlanScope(const std::string& Name, Count& C) {
  if (!C.InPlanScope) C.InPlanScope = !plan_scope_ || plan_scope_(Name);
  return *C.InPlanScope;
}

void Faults::FailByPlan(Plan P, PlanScope Scope) {
  plan_ = std::move(P);
  plan_scope_ = std::move(Scope);
  for (auto& [Name, C] : counts_) C.InPlanScope.reset();
}

std::optional<uint64_t> Faults::Hit(const std::string& Name) {
  Count& C = CountOf(Name);
  const unsigned N = ++C.Calls;
  std::optional<uint64_t> Injected;
  if (auto It = C.Planned.find(N); It != C.Planned.end()) {
    Injected = It->second;
  } else if (C.From && N >= C.From->first) {
    Injected = C.From->second;
  } else if (plan_ && InPlanScope(Name, C)) {
    Injected = plan_(Name);
  }
  if (Injected) ++injections_;
  return Injected;
}

unsigned Faults::Calls(const std::string& Name) const {
  auto It = counts_.find(Name);
  return It == counts_.end() ? 0 : It->second.Calls;
}

void Faults::Clear() {
  counts_.clear();
  last_ = counts_.end();
  plan_ = nullptr;
  plan_scope_ = nullptr;
  injections_ = 0;
}

}  // namespace sim
