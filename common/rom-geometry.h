// ROM geometries as the programs take them on the command line and the ROM
// map gives them: DEPTHxWIDTH, no wider than 256 bits and no more bits than
// a bound, which a family sets (the bits of its largest device's block RAMs).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pattern.h"

inline constexpr uint32_t max_rom_width = 256;

// The most bits a ROM may have, and what holds them, for the message that
// refuses more ("the largest iCE40's block RAM").
struct rom_bound {
    uint64_t bits;
    const char* holder;
};

// Parses "DEPTHxWIDTH" (decimal, 1 <= WIDTH <= 256, DEPTH >= 1, at most
// bound.bits in all). Returns an empty string when it is one, else why not.
[[nodiscard]] std::string parse_geometry(std::string_view text, rom_geometry& geometry, rom_bound bound);
