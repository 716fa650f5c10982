#include "image-text.h"

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bits of the top byte that lie above the width, or 0 when it is whole.
uint8_t bits_above(rom_geometry g) {
    return g.width % 8 == 0 ? 0 : static_cast<uint8_t>(0xFF << (g.width % 8));
}

std::string at_line(uint32_t line) { return "line " + std::to_string(line) + ": "; }

std::string beyond(uint64_t word, rom_geometry g) {
    return "word " + std::to_string(word) + " is beyond the ROM's " + std::to_string(g.depth) + " words";
}
