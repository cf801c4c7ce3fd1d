// libFuzzer's entry for one target, named by the build in ZORVIK_FUZZ_TARGET.
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  fuzz::ZORVIK_FUZZ_TARGET.Run(Data, Size);
  return 0;
}
