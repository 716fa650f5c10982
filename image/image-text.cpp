/*
 * Small helpers for the image readers: record_lines::next splits text into trimmed records,
 * hex_bytes decodes their digits, and the others word error positions or mask unused bits.
 */
#include "image-text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "shown-text.h"

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bits of the top byte that lie above the width, or 0 when it is whole.
uint8_t bits_above(rom_geometry g) {
    // Width 12 gives 0xFF << 4, cut to 0xF0; a whole byte needs its own case, as a shift by 0
    // would give 0xFF.
    return g.width % 8 == 0 ? 0 : static_cast<uint8_t>(0xFF << (g.width % 8));
}

std::string at_line(uint32_t line) { return "line " + std::to_string(line) + ": "; }

std::string beyond(uint64_t word, rom_geometry g) {
    return "word " + std::to_string(word) + " is beyond the ROM's " + std::to_string(g.depth) + " words";
}

std::string quoted(std::string_view text) { return "'" + shown_text(text) + "'"; }

bool record_lines::next(std::string_view& record) {
    do {
        if (start >= text.size()) return false;
        // Blank lines are counted too, so messages match the line numbers of the file.
        ++line;
        const std::size_t newline = std::min(text.find('\n', start), text.size());
        record = text.substr(start, newline - start);
        start = newline + 1;
        while (!record.empty() && std::isspace(static_cast<unsigned char>(record.front()))) record.remove_prefix(1);
        while (!record.empty() && std::isspace(static_cast<unsigned char>(record.back()))) record.remove_suffix(1);
    } while (record.empty());
    // Checked after blank lines are skipped, so trailing ones are allowed after the end record.
    if (end_line == 0) return true;
    error = std::string("a record after the ") + end_record + " of line " + std::to_string(end_line) +
            " (two files joined?)";
    return false;
}

std::string hex_bytes(std::string_view digits, std::vector<uint8_t>& bytes) {
    // Checked first so that digits[k + 1] exists for every pair.
    if (digits.size() % 2 != 0) return "bad record: an odd number of hex digits";
    for (std::size_t k = 0; k < digits.size(); k += 2) {
        const int high = hex_digit(digits[k]);
        const int low = hex_digit(digits[k + 1]);
        if (high < 0 || low < 0) return "bad record: " + quoted(digits.substr(k, 2)) + " is not a hex byte";
        // Appends without clearing, and bytes decoded before a bad pair stay in the vector.
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return {};
}
