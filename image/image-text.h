// Pieces every reader of an image file shares: hex digits and bytes, the
// records of a record format, the bits of a word's top byte above the ROM's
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

// The records of a record format one at a time, one a line, without the
// white space around them; line counts from 1. None may follow the record
// that ends the file, once the reader has met it.
struct record_lines {
    std::string_view text;
    const char* end_record;  // what the record that ends the file is called: "end-of-file record"
    std::size_t start = 0;
    uint32_t line = 0;
    uint32_t end_line = 0;  // the line of the record that ended the file, set by the reader
    std::string error{};    // why next stopped before the end of the text
    // The next line that is not blank; false at the end of the text, or with
    // error set at a record after the one that ends the file.
    [[nodiscard]] bool next(std::string_view& record);
};

// The bytes of pairs of hex digits; an empty string when all were, else why not.
[[nodiscard]] std::string hex_bytes(std::string_view digits, std::vector<uint8_t>& bytes);
