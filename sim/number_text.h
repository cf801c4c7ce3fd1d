// Numbers as the simulator's texts write them: decimal digits, or "0x" and
// hex digits, 64 bits at most, no sign.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

std::optional<uint64_t> ParseNumberText(const std::string& Text);

}  // namespace sim
