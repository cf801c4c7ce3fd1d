// The keys of a board file: what each takes and where it goes in sim::Board.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/board_schema.h"

namespace sim {

// Reads a board file's document into B; throws board_schema::BoardFileError
// naming the key path and the value of the first mistake.
void ReadBoardFile(const nlohmann::json& Document, Board& B);

// Every key a board file may hold, in the order the reader takes them, with
// the values each takes: the rows the key table of docs/simulator.md must show.
std::vector<board_schema::KeyDescription> BoardFileKeys();

}  // namespace sim
