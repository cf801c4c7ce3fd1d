// Fault injection: any service or protocol member can be told to fail, or to
// return a chosen value, at its N-th call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class Faults {
  // A name's count is kept small, as there is one for every name the
  // process has seen; the few names with plans of their own have them in
  // plans_.
  struct Count {
    unsigned Calls = 0;
    int32_t Plans = -1;  // index into plans_, or none
    enum : uint8_t { kScopeNotAsked, kInScope, kOutOfScope } Scope = kScopeNotAsked;  // asked once per plan
  };
  struct NamePlans {
    std::map<unsigned, uint64_t> Planned;
    std::optional<std::pair<unsigned, uint64_t>> From;
  };

 public:
  Faults() = default;
  // It remembers where its last call was counted, inside itself.
  Faults(const Faults&) = delete;
  Faults& operator=(const Faults&) = delete;

  // The Nth call (counted from 1) of Name returns Value instead of doing its
  // work. Name is the trace name of the call, e.g. "BS.AllocatePool".
  void FailAt(std::string_view Name, unsigned Nth, uint64_t Value) { PlansOf(Name).Planned[Nth] = Value; }
  // Every call of Name from the Nth on.
  void FailFrom(std::string_view Name, unsigned Nth, uint64_t Value) { PlansOf(Name).From = {Nth, Value}; }
  // Asked about every call that FailAt and FailFrom leave alone, in the order
  // of the calls: the value to inject, or none. For plans that follow the
  // order of the calls across their names, such as failing one call and
  // every call after it. With a Scope, the plan is asked only about the calls
  // of the names Scope accepts; Scope is asked once per name.
  using Plan = std::function<std::optional<uint64_t>(const std::string& Name)>;
  using PlanScope = std::function<bool(const std::string& Name)>;
  void FailByPlan(Plan P, PlanScope Scope = nullptr);

  // A name looked up once, for a caller that counts it very often: a timing
  // loop reads the PM timer port some 1850 times a boot. It is the name's
  // number in the process's table of call names, so it stays valid across
  // Clear() and for every Faults of the process.
  class Key {
    friend class Faults;
    explicit Key(uint32_t Id) : id_(Id) {}
    uint32_t id_;
  };
  Key KeyOf(std::string_view Name);

  // Counts one call of Name; returns the injected value if this call fails.
  std::optional<uint64_t> Hit(std::string_view Name) { return Hit(KeyOf(Name)); }
  std::optional<uint64_t> Hit(Key Name);
  unsigned Calls(std::string_view Name) const;
  // Calls failed so far.
  unsigned Injections() const { return injections_; }
  void Clear();

 private:
  NamePlans& PlansOf(std::string_view Name);
  Count& CountAt(Key Name);
  bool InPlanScope(const std::string& Name, Count& C);

  // By the name's number in the process's table of call names (faults.cpp):
  // the same names come back boot after boot, and a notebook should not have
  // to store and hash them anew for each.
  std::vector<Count> counts_;
  std::vector<NamePlans> plans_;
  // The name counted last: most calls come in runs of one name, and the
  // look-up would cost more than the call.
  std::optional<Key> last_;
  Plan plan_;
  PlanScope plan_scope_;
  unsigned injections_ = 0;
};

}  // namespace sim
