// Fault injection: any service or protocol member can be told to fail, or to
// return a chosen value, at its N-th call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <optional>
#include <string>

namespace sim {

class Faults {
  struct Count {
    unsigned Calls = 0;
    std::map<unsigned, uint64_t> Planned;
    std::optional<std::pair<unsigned, uint64_t>> From;
    std::optional<bool> InPlanScope;  // asked once per plan
  };
  using Counts = std::unordered_map<std::string, Count>;

 public:
  Faults() = default;
  // It remembers where its last call was counted, inside itself.
  Faults(const Faults&) = delete;
  Faults& operator=(const Faults&) = delete;

  // The Nth call (counted from 1) of Name returns Value instead of doing its
  // work. Name is the trace name of the call, e.g. "BS.AllocatePool".
  void FailAt(const std::string& Name, unsigned Nth, uint64_t Value) { CountOf(Name).Planned[Nth] = Value; }
  // Every call of Name from the Nth on.
  void FailFrom(const std::string& Name, unsigned Nth, uint64_t Value) { CountOf(Name).From = {Nth, Value}; }
  // Asked about every call that FailAt and FailFrom leave alone, in the order
  // of the calls: the value to inject, or none. For plans that follow the
  // order of the calls across their names, such as failing one call and
  // every call after it. With a Scope, the plan is asked only about the calls
  // of the names Scope accepts; Scope is asked once per name.
  using Plan = std::function<std::optional<uint64_t>(const std::string& Name)>;
  using PlanScope = std::function<bool(const std::string& Name)>;
  void FailByPlan(Plan P, PlanScope Scope = nullptr);

  // A name looked up once, for a caller that counts it very often: a timing
  // loop reads the PM timer port some 1850 times a boot. It stays valid for
  // the life of the Faults, across Clear().
  class Key {
    friend class Faults;
    explicit Key(Counts::value_type* Entry) : entry_(Entry) {}
    Counts::value_type* entry_;
  };
  Key KeyOf(const std::string& Name);

  // Counts one call of Name; returns the injected value if this call fails.
  std::optional<uint64_t> Hit(const std::string& Name) { return Hit(KeyOf(Name)); }
  std::optional<uint64_t> Hit(Key Name);
  unsigned Calls(const std::string& Name) const;
  // Calls failed so far.
  unsigned Injections() const { return injections_; }
  void Clear();

 private:
  Count& CountOf(const std::string& Name) { return KeyOf(Name).entry_->second; }
  bool InPlanScope(const std::string& Name, Count& C);

  Counts counts_;
  // The name counted last: most calls come in runs of one name, and the
  // look-up would cost more than the call. Entries of the map keep their
  // place when it grows.
  Counts::value_type* last_ = nullptr;
  Plan plan_;
  PlanScope plan_scope_;
  unsigned injections_ = 0;
};

}  // namespace sim
