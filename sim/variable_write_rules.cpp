/*
 * Goes through the recorded writes in order and reports each one that breaks the rule for its
 * variable. A judging function returns an empty string for an allowed write, or else the words
 * that complete the report's sentence. Device paths are first split into instances, which are then
 * compared byte for byte. One flag carries over from write to write, so the list must be in the
 * order the writes were made.
 */
#include "sim/variable_write_rules.h"

#include <optional>
#include <string>

#include "core/setup_variables.h"
#include "sim/uefi_text.h"
#include "uefi/guids.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kEndType = 0x7F;
constexpr uint8_t kEndEntireSubType = 0xFF;
// Type, subtype and a 16-bit length, low byte first; the length counts these four bytes too.
constexpr size_t kNodeHeader = 4;
constexpr uint32_t kNewConOutAttributes = 0x7;

struct ParsedPath {
  std::vector<Bytes> Instances;  // each without its end node
  size_t Size = 0;               // up to the end of the end-of-entire-path node
};

// Walks Value by the rules of a well-formed path; none when it breaks or
// does not reach the end of the entire path within Value.
std::optional<ParsedPath> ParsePath(const Bytes& Value) {
  ParsedPath Path;
  size_t InstanceStart = 0;
  for (size_t At = 0;;) {
    // At never exceeds the size, because each accepted Length fits in what is left, so the
    // subtraction cannot wrap. An empty value fails here at once.
    if (Value.size() - At < kNodeHeader) return std::nullopt;
    const size_t Length = Value[At + 2] | (Value[At + 3] << 8);
    // The lower bound also keeps the walk moving: a length of 0 would leave At in place and loop
    // forever.
    if (Length < kNodeHeader || Length > Value.size() - At) return std::nullopt;
    if (Value[At] == kEndType) {
      if (Length != kNodeHeader) return std::nullopt;
      // For a 6-byte node, an end-of-instance node, another 6-byte node and the final end node,
      // the instances are bytes 0 to 5 and 10 to 15, and Size is 20. A value that is only the
      // final end node gives one empty instance.
      Path.Instances.emplace_back(Value.begin() + InstanceStart, Value.begin() + At);
      if (Value[At + 1] == kEndEntireSubType) {
        // Bytes may follow the end node; a caller that allows none must compare Size with the
        // length of the value.
        Path.Size = At + Length;
        return Path;
      }
      InstanceStart = At + Length;
    }
    At += Length;
  }
}

std::string NameOf(const VariableStore::Key& Variable) { return "\"" + Utf16ToUtf8(Variable.first.c_str()) + "\""; }

bool Is(const VariableStore::Key& Variable, const char16_t* Name, const EFI_GUID& Guid) {
  return Variable.first == Name && Variable.second == GuidTextOnStack(Guid).View();
}

// Empty when the write is one the rules allow, else why not.
std::string JudgeZorvikConfig(const VariableStore::Write& W) {
  if (!W.Before) return "created";
  if (!W.After) return "deleted";
  if (W.After->Attributes != W.Before->Attributes) return "written with other attributes";
  // Equal sizes are settled before the loop, which uses one index for both buffers.
  if (W.After->Data.size() != W.Before->Data.size()) return "written with another size";
  for (size_t i = 0; i < W.After->Data.size(); ++i) {
    if (i != kZorvikConfigSwitchableState && W.After->Data[i] != W.Before->Data[i]) {
      return "byte " + std::to_string(i) + " written with a value it did not hold";
    }
  }
  return "";
}

bool IsConvertedInstance(const Bytes& Instance, const std::vector<Bytes>& ConvertedPaths) {
  for (const Bytes& Path : ConvertedPaths) {
    // A converted path that is malformed or holds several instances matches nothing.
    const std::optional<ParsedPath> Parsed = ParsePath(Path);
    if (Parsed && Parsed->Instances.size() == 1 && Parsed->Instances[0] == Instance) return true;
  }
  return false;
}

// The write must have an After value, which is read unchecked; the caller handles deletions first.
std::string JudgeConOutWrite(const VariableStore::Write& W, const std::vector<Bytes>& ConvertedPaths) {
  const uint32_t Attributes = W.Before ? W.Before->Attributes : kNewConOutAttributes;
  if (W.After->Attributes != Attributes) return "written with attributes " + Hex(W.After->Attributes);
  const std::optional<ParsedPath> Written = ParsePath(W.After->Data);
  if (!Written || Written->Size != W.After->Data.size()) return "written with a malformed device path";

  std::vector<Bytes> Kept;
  if (W.Before) {
    // If the stored value does not parse, Kept stays empty, and every written instance must then
    // be a converted path.
    if (const std::optional<ParsedPath> Stored = ParsePath(W.Before->Data)) Kept = Stored->Instances;
  }
  if (Written->Instances.size() <= Kept.size()) return "written without a new instance";
  for (size_t i = 0; i < Written->Instances.size(); ++i) {
    // With two stored instances, 0 and 1 must equal them in place, and 2 onwards must each be a
    // converted path.
    if (i < Kept.size() ? Written->Instances[i] != Kept[i]
                        : !IsConvertedInstance(Written->Instances[i], ConvertedPaths)) {
      return "instance " + std::to_string(i) + " is neither stored before nor a converted console path";
    }
  }
  return "";
}

}  // namespace

void CheckDriverVariableWrites(const std::vector<VariableStore::Write>& Writes,
                               const std::vector<Bytes>& ConvertedPaths, Violations& Out) {
  // Never cleared within the list, so one accepted configuration write permits every later console
  // deletion, but none before it.
  bool TopologyChanged = false;
  for (const VariableStore::Write& W : Writes) {
    std::string Fault;
    if (Is(W.Variable, kZorvikConfigName, kZorvikConfigGuid)) {
      Fault = JudgeZorvikConfig(W);
      TopologyChanged |= Fault.empty();
    } else if (Is(W.Variable, u"ConOut", EFI_GLOBAL_VARIABLE) || Is(W.Variable, u"ConErr", EFI_GLOBAL_VARIABLE)) {
      if (!W.After) {
        if (!TopologyChanged) Fault = "deleted without a switchable-graphics change";
      } else if (W.Variable.first == u"ConErr") {
        Fault = "written";
      } else {
        Fault = JudgeConOutWrite(W, ConvertedPaths);
      }
    } else {
      Fault = "written, though the driver has no business with it";
    }
    if (!Fault.empty()) Out.Report("variable " + NameOf(W.Variable) + " " + Fault);
  }
}

}  // namespace sim
