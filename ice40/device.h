// The iCE40 family as its configuration stream and its block RAMs show it:
// the facts every limit, loop bound, table and message of the library and the
// programs is worked out from. A second family would get a header like this
// one of its own.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "rom-geometry.h"

// A block RAM: 256 rows of 16 bits, whatever width its ports use. The
// configuration stream carries a row as one 16-bit word, most significant
// byte first.
inline constexpr uint32_t bram_rows = 256;
inline constexpr uint32_t bram_row_bits = 16;
inline constexpr uint32_t bram_bits = bram_rows * bram_row_bits;

// A row's word where the stream holds it, and a word put there.
[[nodiscard]] inline uint16_t load_row_word(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}
inline void store_row_word(uint8_t* at, uint16_t word) {
    at[0] = static_cast<uint8_t>(word >> 8);
    at[1] = static_cast<uint8_t>(word & 0xFF);
}

// The largest iCE40 holds 32 block RAMs, so no ROM holds more bits than they do.
inline constexpr uint32_t max_brams = 32;
inline constexpr uint32_t max_rom_bits = max_brams * bram_bits;
inline constexpr rom_bound ice40_rom_bound{max_rom_bits, "the largest iCE40's block RAM"};

// The four port geometries k = 0 to 3 of a block RAM: 256 x 16, 512 x 8,
// 1024 x 4 and 2048 x 2, P = 2^k addresses to a row. Address i of such a group
// of P sits on row bit t + lane_order[k][i] above the group's lane base t:
// yosys spreads a group's bits over the row in this bit-reversed order.
inline constexpr uint32_t port_geometries = 4;
inline constexpr uint32_t max_addresses_per_row = 1u << (port_geometries - 1);
inline constexpr std::array<std::array<uint8_t, max_addresses_per_row>, port_geometries> lane_order{{
    {0},
    {0, 1},
    {0, 2, 1, 3},
    {0, 4, 2, 6, 1, 5, 3, 7},
}};

// No iCE40 holds a configuration this large (the largest is well under a
// megabyte): a stream or any input file larger, a walk that has read this far
// without a wakeup command, or a data block announced larger, is something else.
inline constexpr uint32_t max_stream_mib = 16;
inline constexpr uint64_t max_stream_bytes = uint64_t{max_stream_mib} << 20;

// "16 MiB": the bound as the messages name it.
[[nodiscard]] inline std::string max_stream_text() { return std::to_string(max_stream_mib) + " MiB"; }

// A configuration starts behind this word, most significant byte first.
inline constexpr uint32_t ice40_sync_word = 0x7EAA997E;

// The stream's check values: CRC-16 of polynomial 0x1021, most significant
// bit first, no final XOR; a CRC reset command sets the register to 0xFFFF.
inline constexpr uint16_t crc16_polynomial = 0x1021;
inline constexpr uint16_t crc16_reset = 0xFFFF;
