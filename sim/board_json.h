// What the parsers of the board file's parts share.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "sim/board.h"

namespace sim {

// A JSON integer or a string such as "0x1F" or "31".
uint64_t BoardNumber(const nlohmann::json& Value);
// The bytes a value stands for: a hex string's digits give its width
// ("0x8086" is two bytes), anything else is one byte.
unsigned BoardByteWidth(const nlohmann::json& Value);

// "edid_instances", "igd_opregion", "platform_config_protocol", "legacy_bios"
// and "later" (sim/display_board.cpp).
void ParseDisplayBoard(const nlohmann::json& J, Board& B);

}  // namespace sim
