// The two C library routines the compiler may call on its own for copies
// and fills. Only the firmware image links this file; the host build has libc.
#include "uefi/base.h"

extern "C" {

void* memcpy(void* Destination, const void* Source, size_t Length) {
  auto* To = static_cast<volatile UINT8*>(Destination);
  const auto* From = static_cast<const UINT8*>(Source);
  for (size_t i = 0; i < Length; ++i) To[i] = From[i];
  return Destination;
}

void* memset(void* Destination, int Value, size_t Length) {
  auto* To = static_cast<volatile UINT8*>(Destination);
  for (size_t i = 0; i < Length; ++i) To[i] = static_cast<UINT8>(Value);
  return Destination;
}

}  // extern "C"
