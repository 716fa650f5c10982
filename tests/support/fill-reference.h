// The fill's rule written out again from the generator's definition, bit by
// bit, for tests to hold the library and fillgen against: word a of a D x W
// fill is links a * ceil(W/32) ... of the chain from the seed, low link first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// xorshift32 (13, 17, 5); a link of the chain is bit 0 of each of the next 32
// states, the first into bit 0.
inline uint32_t reference_link(uint32_t x) {
    uint32_t out = 0;
    for (int i = 0; i < 32; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out |= (x & 1) << i;
    }
    return out;
}

// Bit j of word a is bit j mod 32 of reference_fill(...)[a][j / 32], for j
// below the width; the links are not masked.
inline std::vector<std::vector<uint32_t>> reference_fill(uint32_t depth, uint32_t width, uint32_t seed) {
    std::vector<std::vector<uint32_t>> words(depth, std::vector<uint32_t>((width + 31) / 32));
    uint32_t x = seed;
    for (auto& word : words)
        for (uint32_t& link : word) link = x = reference_link(x);
    return words;
}

inline bool reference_bit(const std::vector<uint32_t>& word, uint32_t width, uint32_t j) {
    return j < width && (word[j / 32] >> (j % 32) & 1) != 0;
}

// The raw form: ceil(W/8) bytes a word, least significant byte first.
inline std::vector<uint8_t> reference_raw(uint32_t depth, uint32_t width, uint32_t seed) {
    std::vector<uint8_t> out;
    for (const auto& word : reference_fill(depth, width, seed))
        for (uint32_t byte = 0; byte < (width + 7) / 8; ++byte) {
            uint8_t value = 0;
            for (uint32_t b = 0; b < 8; ++b)
                value |= static_cast<uint8_t>(reference_bit(word, width, 8 * byte + b) << b);
            out.push_back(value);
        }
    return out;
}

// The $readmemh form: a line of ceil(W/4) lowercase hex digits a word.
inline std::string reference_hex(uint32_t depth, uint32_t width, uint32_t seed) {
    std::string out;
    for (const auto& word : reference_fill(depth, width, seed)) {
        for (uint32_t n = (width + 3) / 4; n-- > 0;) {
            unsigned digit = 0;
            for (uint32_t b = 0; b < 4; ++b) digit |= unsigned{reference_bit(word, width, 4 * n + b)} << b;
            out += "0123456789abcdef"[digit];
        }
        out += '\n';
    }
    return out;
}
