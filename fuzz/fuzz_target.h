// What makes a fuzz target: its name, what it does with one input, and its
// seeds, made from the test boards. fuzz_entry.cpp hands libFuzzer one
// target; the seed writer writes the seeds of all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_fields.h"

namespace fuzz {

struct FuzzTarget {
  const char* Name;
  void (*Run)(const uint8_t* Data, size_t Size);
  std::vector<Bytes> (*Seeds)();
};

// An input of the target's layout, read from the fuzzer's bytes.
template <typename Input>
Input ReadInput(const uint8_t* Data, size_t Size) {
  FieldReader Reader(Data, Size);
  Input In{};
  Layout(Reader, In);
  return In;
}

template <typename Input>
std::vector<Bytes> WriteSeeds(std::vector<Input> Inputs) {
  std::vector<Bytes> Seeds;
  for (Input& In : Inputs) {
    FieldWriter Writer;
    Layout(Writer, In);
    Seeds.push_back(std::move(Writer.Out));
  }
  return Seeds;
}

extern const FuzzTarget kConOutTarget;
extern const FuzzTarget kDevicePathTarget;
extern const FuzzTarget kEdidDescriptorTarget;
extern const FuzzTarget kEdidInstancesTarget;
extern const FuzzTarget kSetupVariablesTarget;
extern const FuzzTarget kVideoBiosTarget;
extern const FuzzTarget kBootScriptTarget;
extern const FuzzTarget kLockBoxKeeperTarget;

}  // namespace fuzz
