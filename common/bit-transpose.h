// Bit matrices transposed, for the slices of an image and of a block RAM
// and the planes of the fill's chain: rows of bits turned into columns.
#pragma once

#include <array>
#include <cstdint>

// An 8 x 8 bit matrix, byte i being row i, transposed: bit j of byte i
// becomes bit i of byte j.
inline uint64_t transpose8(uint64_t x) {
    uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAu;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCu;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0u;
    return x ^ t ^ (t << 28);
}

// Words r and r + S swap their byte blocks of S bytes at odd and even
// places, for every r with bit S clear: one stage of a transpose.
template <uint32_t S>
inline void swap_byte_blocks(std::array<uint64_t, 8>& x, uint64_t mask) {
#pragma GCC unroll 8
    for (uint32_t r = 0; r < 8; ++r) {
        if (r & S) continue;
        const uint64_t t = ((x[r] >> (8 * S)) ^ x[r + S]) & mask;
        x[r + S] ^= t;
        x[r] ^= t << (8 * S);
    }
}

// Eight words of eight bytes, word r's byte c becoming word c's byte r.
inline std::array<uint64_t, 8> transpose_bytes(std::array<uint64_t, 8> x) {
    swap_byte_blocks<1>(x, 0x00FF00FF00FF00FFu);
    swap_byte_blocks<2>(x, 0x0000FFFF0000FFFFu);
    swap_byte_blocks<4>(x, 0x00000000FFFFFFFFu);
    return x;
}

// 32 words of 32 bits as a bit matrix, transposed: bit j of word i becomes
// bit i of word j. Each stage swaps the off-diagonal blocks of size s.
inline std::array<uint32_t, 32> transpose32(std::array<uint32_t, 32> a) {
    uint32_t m = 0x0000FFFFu;
    for (uint32_t s = 16; s != 0; s >>= 1, m ^= m << s)
        for (uint32_t k = 0; k < 32; k = (k + s + 1) & ~s) {
            const uint32_t t = ((a[k] >> s) ^ a[k + s]) & m;
            a[k] ^= t << s;
            a[k + s] ^= t;
        }
    return a;
}
