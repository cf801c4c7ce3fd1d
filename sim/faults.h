// Fault injection: any service or protocol member can be told to fail, or to
// return a chosen value, at its N-th call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace sim {

class Faults {
 public:
  // The Nth call (counted from 1) of Name returns Value instead of doing its
  // work. Name is the trace name of the call, e.g. "BS.AllocatePool".
  void FailAt(const std::string& Name, unsigned Nth, uint64_t Value) { planned_[{Name, Nth}] = Value; }
  // Every call of Name from the Nth on.
  void FailFrom(const std::string& Name, unsigned Nth, uint64_t Value) { from_[Name] = {Nth, Value}; }
  // Asked about every call that FailAt and FailFrom leave alone, in the order
  // of the calls: the value to inject, or none. For plans that follow the
  // order of the calls across their names, such as failing one call and
  // every call after it.
  using Plan = std::function<std::optional<uint64_t>(const std::string& Name)>;
  void FailByPlan(Plan P) { plan_ = std::move(P); }

  // Counts one call of Name; returns the injected value if this call fails.
  std::optional<uint64_t> Hit(const std::string& Name);
  unsigned Calls(const std::string& Name) const;
  // Calls failed so far.
  unsigned Injections() const { return injections_; }
  void Clear();

 private:
  std::map<std::pair<std::string, unsigned>, uint64_t> planned_;
  std::map<std::string, std::pair<unsigned, uint64_t>> from_;
  Plan plan_;
  std::map<std::string, unsigned> calls_;
  unsigned injections_ = 0;
};

}  // namespace sim
