// The fill's chain (pattern.h) as bit planes, 128 links at a time: for links
// n + 1 to n + 128, plane j holds bit j of each, link n + 1 + 64b + i at bit i
// of block b. get_rand is linear over GF(2), a 32 x 32 bit matrix M whose
// column i is get_rand(1 << i), so link n + 128 is M^128 times link n, and
// the planes of the next 128 links are fixed XORs of these: plane j takes
// plane i where row j of M^128 has bit i. For a fill of one link a word, the
// planes below the width are bit j of 128 consecutive words, as a slice of
// the fill holds them.
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint32_t chain_link_bits = 32;
inline constexpr uint32_t chain_block_links = 64;
inline constexpr uint32_t chain_plane_blocks = 2;
inline constexpr uint32_t chain_plane_links = chain_plane_blocks * chain_block_links;
// Two blocks in one value, XORed in one instruction where the processor has
// 128-bit registers (GCC and clang lower it to two where not).
using chain_plane = uint64_t __attribute__((vector_size(chain_plane_blocks * sizeof(uint64_t))));
using chain_planes = std::array<chain_plane, chain_link_bits>;

// The planes of links 1 to 128 of the chain from seed.
[[nodiscard]] chain_planes first_chain_planes(uint32_t seed);

// The planes of the 128 links that follow those of p.
[[nodiscard]] chain_planes chain_planes_on(const chain_planes& p);
