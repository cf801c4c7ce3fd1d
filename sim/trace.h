// The ordered record of every platform call the driver made, and the faults
// the simulator noticed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// The entries of a trace, or of an expected one, whose text starts with one
// of the prefixes, in order.
std::vector<std::string> FilterEntries(const std::vector<std::string>& Entries,
                                       const std::vector<std::string>& Prefixes);

// One entry per call, formatted "Component.Member(arg, arg) -> result" with
// numbers in hexadecimal and the suffix h, so tests compare whole sequences.
//
// A trace that nobody reads (a fuzz target's) can be switched off: it then
// keeps no entry, and the services skip formatting what only it would show.
class Trace {
 public:
  bool Recording() const { return recording_; }
  void SetRecording(bool Recording) { recording_ = Recording; }

  void Record(std::string Entry) {
    if (recording_) entries_.push_back(std::move(Entry));
  }
  // The same for an entry made only while the trace records.
  template <typename TextFn>
  void RecordWith(TextFn Text) {
    if (recording_) entries_.push_back(Text());
  }
  // For a call that may make further calls before it returns: the entry
  // takes its place at the call, and its result is added on return.
  size_t Begin(std::string Entry) {
    if (!recording_) return 0;
    entries_.push_back(std::move(Entry));
    return entries_.size() - 1;
  }
  template <typename TextFn>
  size_t BeginWith(TextFn Text) {
    return recording_ ? Begin(Text()) : 0;
  }
  void Complete(size_t Index, const std::string& Result) {
    if (recording_) entries_[Index] += " -> " + Result;
  }
  // The same for "Name(Args)", for arguments and a result made only when
  // recorded.
  size_t BeginCall(std::string_view Name, const std::string& Args) {
    return recording_ ? Begin(std::string(Name) + "(" + Args + ")") : 0;
  }
  template <typename ArgsFn>
  size_t BeginCallWith(std::string_view Name, ArgsFn Args) {
    return recording_ ? BeginCall(Name, Args()) : 0;
  }
  template <typename ResultFn>
  void CompleteWith(size_t Index, ResultFn Result) {
    if (recording_) Complete(Index, Result());
  }
  const std::vector<std::string>& Entries() const { return entries_; }
  // Entries whose text starts with one of the prefixes, in order.
  std::vector<std::string> Filter(const std::vector<std::string>& Prefixes) const {
    return FilterEntries(entries_, Prefixes);
  }
  void Clear() { entries_.clear(); }

 private:
  bool recording_ = true;
  std::vector<std::string> entries_;
};

// Something the driver did that the platform forbids: a write outside its
// fields, a leak, an access to hardware the board does not model, a notify
// function called after its image was unloaded. Tests expect none.
class Violations {
 public:
  void Report(std::string What) { list_.push_back(std::move(What)); }
  const std::vector<std::string>& List() const { return list_; }
  bool Empty() const { return list_.empty(); }
  void Clear() { list_.clear(); }

 private:
  std::vector<std::string> list_;
};

// A call's name put together on the stack ("BS." and "LocateProtocol",
// "PciIo(0:2.0)", "." and "Pci.Read"): every call is counted under its name
// for fault injection, and a heap string for the name would cost more than
// the call.
class CallName {
 public:
  CallName(std::string_view First, std::string_view Second = {}, std::string_view Third = {});
  CallName& Append(std::string_view Part);
  // The number as Hex writes it ("1Ah"), and in decimal.
  CallName& AppendHex(uint64_t Value);
  CallName& AppendDecimal(uint64_t Value);
  operator std::string_view() const { return {text_, size_}; }
  std::string Text() const { return std::string(text_, size_); }

 private:
  char text_[96];
  size_t size_ = 0;
};

// "1Ah", "0h", "80000818h": the number style of the trace.
std::string Hex(uint64_t Value);

}  // namespace sim
