#include "readback.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>


namespace {

// Lane n of the block RAM in its geometry, as the plan read it.
slice lane_of(const placed_location& place, const rom_bram& bram, uint32_t lane) {
    return place.model->slice_of(place.brams->at(bram.candidate), bram.geometry, lane);
}

std::string bram_name(const placed_location& place, const rom_bram& bram) {
    return (place.image.empty() ? std::string() : place.image + ", ") +
           place.model->bram_name(place.brams->at(bram.candidate));
}

// The lowest address within a slice at which two slices differ.
std::optional<uint32_t> first_difference(const slice& a, const slice& b) {
    for (uint32_t w = 0; w < a.bits.size(); ++w)
        if (const uint64_t x = a.bits[w] ^ b.bits[w]; x != 0)
            return 64 * w + static_cast<uint32_t>(std::countr_zero(x));
    return std::nullopt;
}

bool bit_of(const slice& s, uint32_t a) { return (s.bits[a / 64] >> (a % 64) & 1) != 0; }

}  // namespace

held_rom read_rom(const std::vector<placed_location>& places, rom_geometry g) {
    const uint32_t chunks = chunk_count(g);
    std::vector<slice> slices(std::size_t{g.width} * chunks);
    // The first copy of each slice, by the block RAM that holds it.
    std::vector<std::optional<std::string>> first(slices.size());
    held_rom held;
    for (const placed_location& place : places) {
        for (const rom_bram& bram : place.location->brams) {
            for (const slice_copy& copy : bram.copies) {
                const slice s = lane_of(place, bram, copy.lane);
                if (!first[copy.slice]) {
                    slices[copy.slice] = s;
                    first[copy.slice] = bram_name(place, bram);
                    continue;
                }
                const std::optional<uint32_t> a = first_difference(slices[copy.slice], s);
                if (!a || !held.disagreement.empty()) continue;
                const uint32_t address = copy.slice % chunks * slice_bits + *a;
                held.disagreement = "the copies of data bit " + std::to_string(copy.slice / chunks) +
                                    " at address " + std::to_string(address) +
                                    " disagree: " + *first[copy.slice] + " holds " +
                                    (bit_of(slices[copy.slice], *a) ? "1" : "0") + ", " +
                                    bram_name(place, bram) + " holds " + (bit_of(s, *a) ? "1" : "0");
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
    for (const placed_location& place : places)
        for (const rom_bram& bram : place.location->brams)
            for (const slice_copy& copy : bram.copies)
                if (const auto a = first_difference(lane_of(place, bram, copy.lane),
                                                    expected[copy.slice]))
                    lowest = std::min(lowest.value_or(UINT32_MAX), copy.slice % chunks * slice_bits + *a);
    if (!lowest) return {};
    const uint32_t chunk = *lowest / slice_bits;
    const uint32_t a = *lowest % slice_bits;
    std::vector<uint32_t> bits;
    std::string where;
    for (const placed_location& place : places) {
        for (const rom_bram& bram : place.location->brams) {
            for (const slice_copy& copy : bram.copies) {
                if (copy.slice % chunks != chunk) continue;
                const slice s = lane_of(place, bram, copy.lane);
                if (bit_of(s, a) == bit_of(expected[copy.slice], a)) continue;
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

uint32_t words_differing(const std::vector<slice>& a, const std::vector<slice>& b, rom_geometry g) {
    const uint32_t chunks = chunk_count(g);
    uint32_t count = 0;
    for (uint32_t c = 0; c < chunks; ++c) {
        // The addresses of the chunk at which some data bit differs, up to the depth.
        std::array<uint64_t, slice_bits / 64> differing{};
        for (uint32_t j = 0; j < g.width; ++j)
            for (uint32_t w = 0; w < differing.size(); ++w)
                differing[w] |= a[j * chunks + c].bits[w] ^ b[j * chunks + c].bits[w];
        const uint32_t addresses = std::min(slice_bits, g.depth - c * slice_bits);
        for (uint32_t w = 0; w < differing.size(); ++w) {
            const uint32_t first = 64 * w;
            if (first >= addresses) break;
            const uint64_t mask =
                addresses - first >= 64 ? ~uint64_t{0} : (uint64_t{1} << (addresses - first)) - 1;
            count += static_cast<uint32_t>(std::popcount(differing[w] & mask));
        }
    }
    return count;
}
