// The third routine the compiler may call on its own: it turns a copy of a
// copy into a memmove from the first source when the two may overlap.
#include "uefi/base.h"

extern "C" void* memmove(void* Destination, const void* Source, size_t Length) {
  auto* To = static_cast<volatile UINT8*>(Destination);
  const auto* From = static_cast<const UINT8*>(Source);
  if (To < From) {
    for (size_t i = 0; i < Length; ++i) To[i] = From[i];
  } else {
    for (size_t i = Length; i > 0; --i) To[i - 1] = From[i - 1];
  }
  return Destination;
}
