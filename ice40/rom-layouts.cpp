/*
 * Works out each lane's data bit and chunk by arithmetic from its number, with no stored table.
 */
#include "rom-layouts.h"

namespace {

constexpr uint32_t reverse_bits(uint32_t value, uint32_t bits) {
    uint32_t reversed = 0;
    for (uint32_t i = 0; i < bits; ++i) reversed |= (value >> i & 1) << (bits - 1 - i);
    return reversed;
}

}  // namespace

std::array<lane_place, slices_per_bram> lane_places(bram_arrangement arrangement, uint32_t k) {
    std::array<lane_place, slices_per_bram> places{};
    const uint32_t p = 1u << k;
    const uint32_t lane_bits = 4 - k;  // log2(16 / P)
    for (uint32_t n = 0; n < slices_per_bram; ++n) {
        // Inferred with k = 1: lane 7 has index 7 / 2 = 3, and 011 reversed over 3 bits is 110, so
        // bit 6, chunk 1.
        if (arrangement == bram_arrangement::wired_2048x2)
            places[n] = {n / 8, n % 8};
        else
            places[n] = {reverse_bits(n / p, lane_bits), n % p};
    }
    return places;
}
