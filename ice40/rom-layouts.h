// The layouts synthesis uses to spread a ROM over iCE40 block RAMs, as
// data: for each arrangement and port geometry, which data bit and which
// chunk of 256 addresses each of a block RAM's 16 lanes holds.
#pragma once

#include <array>
#include <cstdint>

#include "slices.h"

// The two ways synthesis lays a ROM into iCE40 block RAMs, tried in this
// order:
// - inferred: yosys' memory mapping in port geometry k (P = 2^k, L = 16 / P
//   lane bases): lane base t and part q hold data bit b0 + r(t / P) over chunk
//   c0 + q, r reversing the log2(L) bits of the lane index;
// - wired_2048x2: the older hand-wired 2048 x 2 array with the address straight
//   through, read in port geometry 0: lane t holds data bit b0 + t / 8 over
//   chunk c0 + t % 8.
// b0 need not be a multiple of L: synthesis drops a data bit that is constant
// in the image and packs the others from the next bit on.
enum class bram_arrangement { inferred, wired_2048x2 };

inline constexpr std::array<bram_arrangement, 2> bram_arrangements{bram_arrangement::inferred,
                                                                 bram_arrangement::wired_2048x2};

// Whether an arrangement's lanes are read in port geometry k.
[[nodiscard]] constexpr bool read_in(bram_arrangement arrangement, uint32_t k) {
    return arrangement != bram_arrangement::wired_2048x2 || k == 0;
}

// Where lane n of a block RAM of that arrangement and port geometry sits,
// relative to (b0, c0).
struct lane_place {
    uint32_t bit;
    uint32_t chunk;
};
[[nodiscard]] std::array<lane_place, slices_per_bram> lane_places(bram_arrangement arrangement, uint32_t k);
