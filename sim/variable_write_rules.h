// The variable writes the driver may make. A variable belongs to the
// platform, and a boot that stores a byte the driver neither read from it nor
// computed corrupts it for every boot after. Each write the store took is
// judged against what the variable held just before:
//   "ZorvikConfig"  rewritten with the size and attributes it had, every byte
//                   as stored but byte 38, the switchable-graphics state;
//   "ConOut"        a well-formed device path (every node at least a header
//                   long, end nodes exactly a header long, the end of the
//                   entire path at its last byte) whose instances are the
//                   stored ones, in their order, when the stored value was a
//                   well-formed path within its size, followed by at least one
//                   path the text conversion handed out during the boot;
//                   written with the stored attributes, 07h for a new one;
//   "ConOut", "ConErr" deleted only after "ZorvikConfig" took a new state in
//                   the same boot: the switchable-graphics change, after which
//                   the boot manager builds the consoles anew;
//   nothing else.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/trace.h"
#include "sim/variable_store.h"

namespace sim {

void CheckDriverVariableWrites(const std::vector<VariableStore::Write>& Writes,
                               const std::vector<std::vector<uint8_t>>& ConvertedPaths, Violations& Out);

}  // namespace sim
