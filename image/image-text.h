// Pieces every reader of an image file shares: hex digits, the bits of a
// word's top byte above the ROM's width, and the wording of positions.
#pragma once

#include <cstdint>
#include <string>

#include "pattern.h"

[[nodiscard]] int hex_digit(char c);
[[nodiscard]] uint8_t bits_above(rom_geometry g);
[[nodiscard]] std::string at_line(uint32_t line);
[[nodiscard]] std::string beyond(uint64_t word, rom_geometry g);
