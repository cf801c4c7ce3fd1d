#include "sim/faults.h"

#include <deque>
#include <unordered_map>

namespace sim {
namespace {

// Every call name any Faults has been asked about, each numbered once for the
// life of the process, in the order first asked. A name is kept whole, so
// a number always means the same call. The simulator runs one notebook at a
// time, on one thread.
class CallNames {
 public:
  static CallNames& Get() {
    static CallNames Names;
    return Names;
  }
  uint32_t Number(std::string_view Name) {
    if (auto It = numbers_.find(Name); It != numbers_.end()) return It->second;
    const std::string& Kept = names_.emplace_back(Name);
    const uint32_t Number = static_cast<uint32_t>(views_.size());
    views_.push_back(Kept);
    numbers_.emplace(Kept, Number);
    return Number;
  }
  std::optional<uint32_t> Find(std::string_view Name) const {
    auto It = numbers_.find(Name);
    return It == numbers_.end() ? std::nullopt : std::optional<uint32_t>(It->second);
  }
  const std::string& Name(uint32_t Number) const { return names_[Number]; }
  std::string_view View(uint32_t Number) const { return views_[Number]; }
  size_t Size() const { return views_.size(); }

 private:
  std::deque<std::string> names_;  // a deque keeps its elements in place as it grows
  std::vector<std::string_view> views_;  // of names_, for the comparison with the last name
  std::unordered_map<std::string_view, uint32_t> numbers_;  // views into names_
};

}  // namespace

Faults::Key Faults::KeyOf(std::string_view Name) {
  CallNames& Names = CallNames::Get();
  if (!last_ || Names.View(last_->id_) != Name) last_ = Key(Names.Number(Name));
  return *last_;
}

Faults::Count& Faults::CountAt(Key Name) {
  // Room for every name known so far: a boot asks about most of them.
  if (Name.id_ >= counts_.size()) counts_.resize(CallNames::Get().Size());
  return counts_[Name.id_];
}

Faults::NamePlans& Faults::PlansOf(std::string_view Name) {
  Count& C = CountAt(KeyOf(Name));
  if (C.Plans < 0) {
    C.Plans = static_cast<int32_t>(plans_.size());
    plans_.emplace_back();
  }
  return plans_[C.Plans];
}

bool Faults::InPlanScope(const std::string& Name, Count& C) {
  if (C.Scope == Count::kScopeNotAsked) {
    C.Scope = !plan_scope_ || plan_scope_(Name) ? Count::kInScope : Count::kOutOfScope;
  }
  return C.Scope == Count::kInScope;
}

void Faults::FailByPlan(Plan P, PlanScope Scope) {
  plan_ = std::move(P);
  plan_scope_ = std::move(Scope);
  for (Count& C : counts_) C.Scope = Count::kScopeNotAsked;
}

std::optional<uint64_t> Faults::Hit(Key Name) {
  Count& C = CountAt(Name);
  const unsigned N = ++C.Calls;
  std::optional<uint64_t> Injected;
  if (C.Plans >= 0) {
    const NamePlans& P = plans_[C.Plans];
    if (auto It = P.Planned.find(N); It != P.Planned.end()) {
      Injected = It->second;
    } else if (P.From && N >= P.From->first) {
      Injected = P.From->second;
    }
  }
  if (!Injected && plan_) {
    const std::string& Text = CallNames::Get().Name(Name.id_);
    if (InPlanScope(Text, C)) Injected = plan_(Text);
  }
  if (Injected) ++injections_;
  return Injected;
}

unsigned Faults::Calls(std::string_view Name) const {
  const std::optional<uint32_t> Number = CallNames::Get().Find(Name);
  return Number && *Number < counts_.size() ? counts_[*Number].Calls : 0;
}

void Faults::Clear() {
  // Counted anew in place, so that every Key stays valid.
  for (Count& C : counts_) C = Count{};
  plans_.clear();
  plan_ = nullptr;
  plan_scope_ = nullptr;
  injections_ = 0;
}

}  // namespace sim
