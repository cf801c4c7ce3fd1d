#include "sim/faults.h"

namespace sim {

Faults::Key Faults::KeyOf(const std::string& Name) {
  if (last_ == nullptr || last_->first != Name) last_ = &*counts_.try_emplace(Name).first;
  return Key(last_);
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

std::optional<uint64_t> Faults::Hit(Key Name) {
  Count& C = Name.entry_->second;
  const unsigned N = ++C.Calls;
  std::optional<uint64_t> Injected;
  if (auto It = C.Planned.find(N); It != C.Planned.end()) {
    Injected = It->second;
  } else if (C.From && N >= C.From->first) {
    Injected = C.From->second;
  } else if (plan_ && InPlanScope(Name.entry_->first, C)) {
    Injected = plan_(Name.entry_->first);
  }
  if (Injected) ++injections_;
  return Injected;
}

unsigned Faults::Calls(const std::string& Name) const {
  auto It = counts_.find(Name);
  return It == counts_.end() ? 0 : It->second.Calls;
}

void Faults::Clear() {
  // Counted anew in place, so that every Key stays valid.
  for (auto& [Name, C] : counts_) C = Count{};
  plan_ = nullptr;
  plan_scope_ = nullptr;
  injections_ = 0;
}

}  // namespace sim
