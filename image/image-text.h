// Pieces every reader of an image file shares: hex digits and bytes, the
// lines of a record format, the bits of a word's top byte above the ROM's
// width, the wording of positions, and a piece of the file shown in a
// message with its control bytes escaped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pattern.h"

[[nodiscard]] int hex_digit(char c);
[[nodiscard]] uint8_t bits_above(rom_geometry g);
[[nodiscard]] std::string at_line(uint32_t line);
[[nodiscard]] std::string beyond(uint64_t word, rom_geometry g);
// text in quotes as shown_text shows it: at most 40 bytes, control bytes and
// bytes that are not UTF-8 as \xNN (UTF-8 text stays as it is).
[[nodiscard]] std::string quoted(std::string_view text);

// The lines of a record format one at a time, without the white space
// around them; line counts from 1.
struct record_lines {
    std::string_view text;
    std::size_t start = 0;
    uint32_t line = 0;
    // The next line, blank ones included; false at the end of the text.
    [[nodiscard]] bool next(std::string_view& record);
};

// The bytes of pairs of hex digits; an empty string when all were, else why not.
[[nodiscard]] std::string hex_bytes(std::string_view digits, std::vector<uint8_t>& bytes);
