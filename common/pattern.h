// Fill pattern: the fixed pseudo-random fill that both fillgen and the
// patchers generate. 2048 words from a 32-bit xorshift chained from seed 1;
// the byte image stores each word least significant byte first on every host.
#pragma once

#include <array>
#include <cstdint>

namespace pattern_size {
inline constexpr int words = 2048;
inline constexpr int bytes = 4 * words;
}  // namespace pattern_size

// One step of the classic xorshift32 (13, 17, 5).
[[nodiscard]] constexpr uint32_t xorshift32(uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Collects bit 0 of the next 32 xorshift states of x into bits 0..31.
[[nodiscard]] constexpr uint32_t get_rand(uint32_t x) {
    uint32_t out = 0;
    for (int i = 0; i < 32; ++i) {
        x = xorshift32(x);
        if (x & 1) out |= uint32_t{1} << i;
    }
    return out;
}

// Writes count / 4 pattern words (count is a size in bytes) into buffer,
// chaining each word from the previous one, starting from seed 1.
// Returns the number of words written.
uint32_t fill_rand(uint32_t* buffer, int count);

// The pattern's byte image, the fill image: fill_rand's 2048 words, each
// least significant byte first.
[[nodiscard]] std::array<uint8_t, pattern_size::bytes> fill_bytes();

// The whole pattern, worked out by the compiler for programs that only need
// to recognise it.
inline constexpr std::array<uint32_t, pattern_size::words> fill_words = [] {
    std::array<uint32_t, pattern_size::words> words{};
    uint32_t last = 1;
    for (auto& word : words) word = last = get_rand(last);
    return words;
}();

// Stores a word as four bytes, least significant first.
inline void store_le32(uint8_t* out, uint32_t word) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(word >> (8 * i));
}

[[nodiscard]] inline uint32_t load_le32(const uint8_t* in) {
    return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}
