// The DXE dependency expression of the PI specification: a postfix program of
// one-byte opcodes that the DXE dispatcher evaluates on a stack of booleans.
// EFI_DEP_PUSH is followed by the 16-byte GUID of a protocol and pushes
// whether that protocol is installed; the program ends with EFI_DEP_END.
#pragma once

#include <stdint.h>

namespace pi {

constexpr uint8_t EFI_DEP_PUSH = 0x02;
constexpr uint8_t EFI_DEP_AND = 0x03;
constexpr uint8_t EFI_DEP_END = 0x08;

}  // namespace pi
