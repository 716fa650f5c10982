/*
 * Copies of ROM slices are pulled out of block RAMs and compared, with each other or with a given
 * image. Both readers walk places, then block RAMs, then copies, and load one block RAM at a time
 * into a shared lane buffer before looking at its copies. Slices are numbered data bit first:
 * slice = bit * chunks + address / slice_bits, so division and remainder by the chunk count give
 * back the bit and the chunk. Differences are found by XOR on 64-bit words, and the lowest set bit
 * gives the address.
 */
#include "readback.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <span>
#include <utility>

namespace {

// The lanes of a location's block RAM in its geometry, as the plan read it:
// the copies' lanes one by one where the family takes a lane out for less
// than all of them, else all at once.
struct bram_lanes {
    // Holds one block RAM at a time. After a take that went lane by lane, the lanes without a copy
    // still carry what an earlier block RAM left there, so read only the lanes its copies name.
    std::array<slice, max_bram_lanes> lanes;

    void take(const placed_location& place, const rom_bram& bram) {
        const bram_model& model = *place.model;
        const family_bram& held = place.brams->at(bram.candidate);
        const uint32_t k = bram.geometry;
        // A null heads or a true all_at_once leads to one call for all lanes of the geometry;
        // otherwise only the lanes the copies name are extracted.
        if (model.heads == nullptr || model.all_at_once(k)) {
            model.slices(held, k, std::span(lanes).first(model.lanes(k)));
            return;
        }
        for (const slice_copy& copy : bram.copies) lanes.at(copy.lane) = model.slice_of(held, k, copy.lane);
    }
};

std::string bram_name(const placed_location& place, const rom_bram& bram) {
    return (place.image.empty() ? std::string() : place.image + ", ") +
           place.model->bram_name(place.brams->at(bram.candidate));
}

// The lowest address within a slice at which two slices differ.
std::optional<uint32_t> first_difference(const slice& a, const slice& b) {
    // XOR leaves a 1 where the slices differ, and the count of trailing zeros finds the lowest. If
    // word 0 is equal and word 1 gives binary 1000, the result is 64 + 3 = 67.
    for (uint32_t w = 0; w < a.bits.size(); ++w)
        if (const uint64_t x = a.bits[w] ^ b.bits[w]; x != 0)
            return 64 * w + static_cast<uint32_t>(std::countr_zero(x));
    return std::nullopt;
}

// The address counts within the slice and must be below slice_bits; 67 reads bit 3 of word 1.
bool bit_of(const slice& s, uint32_t a) { return (s.bits[a / 64] >> (a % 64) & 1) != 0; }

}  // namespace

// The first copy met of a slice becomes its value, and later copies are only compared with it, so
// the order of places decides which one is kept when they disagree.
held_rom read_rom(const std::vector<placed_location>& places, rom_geometry g) {
    const uint32_t chunks = chunk_count(g);
    std::vector<slice> slices(std::size_t{g.width} * chunks);
    // The first copy of each slice, by the place and block RAM that hold it.
    std::vector<std::pair<const placed_location*, const rom_bram*>> first(slices.size());
    held_rom held;
    bram_lanes taken;
    for (const placed_location& place : places) {
        for (const rom_bram& bram : place.location->brams) {
            taken.take(place, bram);
            for (const slice_copy& copy : bram.copies) {
                const slice& s = taken.lanes[copy.lane];
                // A null place marks a slice of which no copy has been met yet.
                if (first[copy.slice].first == nullptr) {
                    slices[copy.slice] = s;
                    first[copy.slice] = {&place, &bram};
                    continue;
                }
                const std::optional<uint32_t> a = first_difference(slices[copy.slice], s);
                // Only the first disagreement is reported, but the walk goes on, since slices not
                // met yet still have to be filled in.
                if (!a || !held.disagreement.empty()) continue;
                // With 4 chunks, slice 13 is data bit 13 / 4 = 3 in chunk 13 % 4 = 1; a difference
                // at 67 within it is address 256 + 67 = 323.
                const uint32_t address = copy.slice % chunks * slice_bits + *a;
                held.disagreement =
                    "the copies of data bit " + std::to_string(copy.slice / chunks) + " at address " +
                    std::to_string(address) +
                    " disagree: " + bram_name(*first[copy.slice].first, *first[copy.slice].second) +
                    " holds " + (bit_of(slices[copy.slice], *a) ? "1" : "0") + ", " + bram_name(place, bram) +
                    " holds " + (bit_of(s, *a) ? "1" : "0");
            }
        }
    }
    held.slices = std::move(slices);
    return held;
}

std::string image_difference(const std::vector<placed_location>& places, rom_geometry g,
                             const std::vector<slice>& expected) {
    const uint32_t chunks = chunk_count(g);
    // First the lowest differing address over every copy, then the data
    // bits that differ there.
    std::optional<uint32_t> lowest;
    bram_lanes taken;
    for (const placed_location& place : places)
        for (const rom_bram& bram : place.location->brams) {
            // The buffer is overwritten for each block RAM, so the second pass below has to take
            // the lanes again.
            taken.take(place, bram);
            for (const slice_copy& copy : bram.copies)
                if (const auto a = first_difference(taken.lanes[copy.lane], expected[copy.slice]))
                    lowest = std::min(lowest.value_or(UINT32_MAX), copy.slice % chunks * slice_bits + *a);
        }
    if (!lowest) return {};
    // Undoes the sum above: address 323 is chunk 1, offset 67.
    const uint32_t chunk = *lowest / slice_bits;
    const uint32_t a = *lowest % slice_bits;
    std::vector<uint32_t> bits;
    std::string where;
    for (const placed_location& place : places) {
        for (const rom_bram& bram : place.location->brams) {
            taken.take(place, bram);
            for (const slice_copy& copy : bram.copies) {
                if (copy.slice % chunks != chunk) continue;
                const slice& s = taken.lanes[copy.lane];
                if (bit_of(s, a) == bit_of(expected[copy.slice], a)) continue;
                // Several copies of one data bit may differ here, so bits can hold duplicates; the
                // sort below brings them together for unique to drop.
                bits.push_back(copy.slice / chunks);
                if (where.empty()) where = bram_name(place, bram);
            }
        }
    }
    std::sort(bits.begin(), bits.end());
    bits.erase(std::unique(bits.begin(), bits.end()), bits.end());
    return "at address " + std::to_string(*lowest) + ", " + describe_data_bits(bits) +
           (bits.size() == 1 ? " differs" : " differ") + " (first in " + where + ")";
}

// Differences are ORed over all data bits first, so a word counts once however many of its bits
// differ.
uint32_t words_differing(const std::vector<slice>& a, const std::vector<slice>& b, rom_geometry g) {
    const uint32_t chunks = chunk_count(g);
    uint32_t count = 0;
    for (uint32_t c = 0; c < chunks; ++c) {
        // The addresses of the chunk at which some data bit differs, up to the depth.
        std::array<uint64_t, slice_bits / 64> differing{};
        for (uint32_t j = 0; j < g.width; ++j)
            for (uint32_t w = 0; w < differing.size(); ++w)
                differing[w] |= a[j * chunks + c].bits[w] ^ b[j * chunks + c].bits[w];
        // The last chunk may be partly used: at depth 300, chunk 1 has 300 - 256 = 44 addresses.
        const uint32_t addresses = std::min(slice_bits, g.depth - c * slice_bits);
        for (uint32_t w = 0; w < differing.size(); ++w) {
            const uint32_t first = 64 * w;
            if (first >= addresses) break;
            // With 44 addresses left the mask is the low 44 bits. A full word is handled apart
            // because shifting a 64-bit value by 64 is undefined.
            const uint64_t mask =
                addresses - first >= 64 ? ~uint64_t{0} : (uint64_t{1} << (addresses - first)) - 1;
            count += static_cast<uint32_t>(std::popcount(differing[w] & mask));
        }
    }
    return count;
}
