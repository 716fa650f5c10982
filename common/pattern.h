// Placeholder pattern: the fixed pseudo-random fill that both fillgen and the
// patchers generate. 2048 words from a 32-bit xorshift chained from seed 1;
// the byte image stores each word least significant byte first on every host.
#pragma once

#include <cstdint>

namespace pattern_size {
inline constexpr int words = 2048;
inline constexpr int bytes = 4 * words;
}  // namespace pattern_size

// One step of the classic xorshift32 (13, 17, 5).
[[nodiscard]] uint32_t xorshift32(uint32_t x);

// Collects bit 0 of the next 32 xorshift states of x into bits 0..31.
[[nodiscard]] uint32_t get_rand(uint32_t x);

// Writes count / 4 pattern words (count is a size in bytes) into buffer,
// chaining each word from the previous one, starting from seed 1.
// Returns the number of words written.
uint32_t fill_rand(uint32_t* buffer, int count);

// Stores a word as four bytes, least significant first.
inline void store_le32(uint8_t* out, uint32_t word) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(word >> (8 * i));
}

[[nodiscard]] inline uint32_t load_le32(const uint8_t* in) {
    return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 |
           uint32_t{in[3]} << 24;
}
