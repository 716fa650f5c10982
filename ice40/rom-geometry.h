// The ROM geometries an iCE40 can hold, as the programs take them on the
// command line: DEPTHxWIDTH, no more bits than the largest device's block
// RAMs (device.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pattern.h"

inline constexpr uint32_t max_rom_width = 256;

// Parses "DEPTHxWIDTH" (decimal, 1 <= WIDTH <= 256, DEPTH >= 1, at most
// max_rom_bits in all). Returns an empty string when it is one, else why not.
[[nodiscard]] std::string parse_geometry(std::string_view text, rom_geometry& geometry);
