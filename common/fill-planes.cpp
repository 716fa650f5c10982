#include "fill-planes.h"

#include <bit>

#include "bit-transpose.h"
#include "pattern.h"

namespace {

using gf2_matrix = std::array<uint32_t, chain_link_bits>;  // column i: the image of bit i

constexpr uint32_t times(const gf2_matrix& m, uint32_t x) {
    uint32_t y = 0;
    for (uint32_t i = 0; i < chain_link_bits; ++i)
        if (x >> i & 1) y ^= m[i];
    return y;
}

constexpr gf2_matrix jump_matrix = [] {
    gf2_matrix m{};
    for (uint32_t i = 0; i < chain_link_bits; ++i) m[i] = get_rand(uint32_t{1} << i);
    for (uint32_t square = 0; (1u << square) < chain_plane_links; ++square) {
        gf2_matrix mm{};
        for (uint32_t i = 0; i < chain_link_bits; ++i) mm[i] = times(m, m[i]);
        m = mm;
    }
    return m;
}();
static_assert(times(jump_matrix, 0x9E3779B9u) == [] {
    uint32_t x = 0x9E3779B9u;
    for (uint32_t n = 0; n < chain_plane_links; ++n) x = get_rand(x);
    return x;
}());

// Planes are stepped the "Four Russians" way: the inputs in eight groups of
// four, the XORs of each group's 16 subsets made once, and each output the
// XOR of one of them from every group: 295 XORs a step, where the rows of
// M^128 alone would take 477. jump_nibbles[j][g] is the subset of group g
// that row j takes.
constexpr uint32_t plane_groups = chain_link_bits / 4;
using nibble_rows = std::array<std::array<uint8_t, plane_groups>, chain_link_bits>;
constexpr nibble_rows jump_nibbles = [] {
    nibble_rows rows{};
    for (uint32_t j = 0; j < chain_link_bits; ++j)
        for (uint32_t i = 0; i < chain_link_bits; ++i)
            if (jump_matrix[i] >> j & 1)
                rows[j][i / 4] = static_cast<uint8_t>(rows[j][i / 4] | 1u << (i % 4));
    return rows;
}();

}  // namespace

chain_planes chain_planes_on(const chain_planes& p) {
    std::array<std::array<chain_plane, 16>, plane_groups> sums;
#pragma GCC unroll 8
    for (uint32_t g = 0; g < plane_groups; ++g) {
        sums[g][0] = chain_plane{};
#pragma GCC unroll 16
        for (uint32_t v = 1; v < 16; ++v)
            sums[g][v] = sums[g][v & (v - 1)] ^ p[4 * g + static_cast<uint32_t>(std::countr_zero(v))];
    }
    chain_planes next;
#pragma GCC unroll 32
    for (uint32_t j = 0; j < chain_link_bits; ++j) {
        chain_plane x = sums[0][jump_nibbles[j][0]];
#pragma GCC unroll 8
        for (uint32_t g = 1; g < plane_groups; ++g) x ^= sums[g][jump_nibbles[j][g]];
        next[j] = x;
    }
    return next;
}

chain_planes first_chain_planes(uint32_t seed) {
    chain_planes p{};
    uint32_t x = seed;
    for (uint32_t part = 0; part < chain_plane_links / chain_link_bits; ++part) {
        std::array<uint32_t, chain_link_bits> links;
        for (uint32_t& link : links) link = x = next_link(x);
        links = transpose32(links);
        for (uint32_t j = 0; j < chain_link_bits; ++j)
            p[j][part / 2] |= uint64_t{links[j]} << (32 * (part % 2));
    }
    return p;
}
