// What every fuzz target shares: the test boards, a notebook set up to catch
// a wait that never ends, and the end-of-input check that turns any
// violation the simulator saw into a crash libFuzzer reports.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sim/board.h"
#include "sim/notebook.h"

namespace fuzz {

// The board files of sim/boards, each read once.
const std::vector<sim::Board>& TestBoards();
// The one named Name ("csm"); the program ends when there is none.
const sim::Board& TestBoard(const std::string& Name);
// The board of this input: the test board Name written over the one the last
// input had, whose maps, vectors and strings it reuses, so that an input
// allocates only where it changes the board. Valid until the next call.
sim::Board& InputBoard(const std::string& Name);

// Far beyond any boot of the driver: a wait past it is a wait for hardware
// that never answers.
constexpr uint64_t kClockLimitPs = 10'000'000'000'000ull;

// Platform memory written only in the driver's fields, nothing leaked,
// every variable write one the driver may make, no event left to an
// unloaded image, nothing else the simulator forbids: otherwise the
// violations are printed and the program aborts.
void RequireSoundBoot(sim::Notebook& N);
// The same for what a target checks itself. What is a view, so that a check
// that holds, as nearly all do, makes no string.
void Require(bool Holds, std::string_view What);
[[noreturn]] void Fail(std::string_view What);

// The board's variable Name, added (empty, attributes 07h) when missing.
sim::BoardVariable& VariableOf(sim::Board& B, const std::u16string& Name, const EFI_GUID& Guid);
void RemoveVariable(sim::Board& B, const std::u16string& Name);
// The attributes of a stored variable from an input byte: non-volatile and
// runtime access as the byte has them, boot services access always, as the
// store keeps no other kind of variable.
uint32_t StoredAttributes(uint8_t Input);

}  // namespace fuzz
