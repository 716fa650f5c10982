// Where yosys' synth_ecp5 puts a ROM's bits in the EBRs, as measured on
// designs built from fills (FORMAT.md: yosys 0.23 and 0.71 alike): the six
// port widths of an EBR and where each port bit sits among its 2048 nine-bit
// words, and how a ROM of any depth and width is cut into one slice per EBR.
#pragma once

#include <array>
#include <cstdint>

#include "ecp5/device.h"

namespace ecp5 {

// A port width of the EBR and its depth. Bit j of the word at address a is
// bit q = a * width + j of the EBR counted in words of bits_per_word bits:
// bit q % bits_per_word of 9-bit word q / bits_per_word. The narrow widths
// use 8 bits of each word and leave the ninth 0; widths 9, 18 and 36 use all
// nine, so an 18-bit word is two 9-bit words, low bits first.
struct port_layout {
    uint32_t width = 0;
    uint32_t bits_per_word = 0;
    uint32_t depth = 0;
};

inline constexpr std::array<port_layout, 6> port_layouts{{
    {1, 8, 16384},
    {2, 8, 8192},
    {4, 8, 4096},
    {9, 9, 2048},
    {18, 9, 1024},
    {36, 9, 512},
}};

struct ebr_bit {
    uint32_t word = 0;
    uint32_t bit = 0;
};

[[nodiscard]] constexpr ebr_bit ebr_bit_of(const port_layout& port, uint32_t address, uint32_t bit) {
    const uint32_t q = address * port.width + bit;
    return {q / port.bits_per_word, q % port.bits_per_word};
}

static_assert(ebr_bit_of(port_layouts[0], 16383, 0).word == ebr_words - 1);
static_assert(ebr_bit_of(port_layouts[5], 511, 35).word == ebr_words - 1);

// How many EBRs a ROM takes at one port width: its words cut into runs of
// the port's depth, its bits into groups of the port's width.
[[nodiscard]] constexpr uint32_t ebrs_at(const port_layout& port, uint32_t depth, uint32_t width) {
    return (depth + port.depth - 1) / port.depth * ((width + port.width - 1) / port.width);
}

// The port width yosys chose in every design measured: the fewest EBRs, and
// of widths that tie, the narrowest.
[[nodiscard]] constexpr const port_layout& chosen_port(uint32_t depth, uint32_t width) {
    const port_layout* best = &port_layouts[0];
    for (const port_layout& port : port_layouts)
        if (ebrs_at(port, depth, width) < ebrs_at(*best, depth, width)) best = &port;
    return *best;
}

// One EBR's share of a ROM: words first_address to first_address +
// port.depth - 1 (those below the ROM's depth) and bits first_bit to
// first_bit + port.width - 1 (those below its width) on port bits 0 up.
// Port bits and words beyond the ROM hold 0.
struct rom_slice {
    port_layout port;
    uint32_t first_address = 0;
    uint32_t first_bit = 0;
};

}  // namespace ecp5
