#include "held-contents.h"

#include <algorithm>
#include <bit>

#include "swap.h"

namespace {

// The addresses of s up to its last bit set, 0 for an all-zero slice.
uint32_t held_addresses(const slice& s) {
    for (uint32_t w = static_cast<uint32_t>(s.bits.size()); w-- > 0;)
        if (s.bits[w] != 0) return 64 * w + static_cast<uint32_t>(std::bit_width(s.bits[w]));
    return 0;
}

// s cut to its first `addresses` bits, the rest zero: what a block RAM holds
// of a ROM's last 256 addresses when the ROM ends inside them.
slice cut(slice s, uint32_t addresses) {
    for (uint32_t w = 0; w < s.bits.size(); ++w) {
        const uint32_t first = 64 * w;
        if (addresses <= first)
            s.bits[w] = 0;
        else if (addresses < first + 64)
            s.bits[w] &= (uint64_t{1} << (addresses - first)) - 1;
    }
    return s;
}

// Every slice not zero of every block RAM, in each port geometry.
std::vector<slice> lane_slices(const std::vector<family_bram>& candidates, const bram_model& model) {
    std::vector<slice> lanes;
    std::array<slice, max_bram_lanes> all;
    for (const family_bram& bram : candidates)
        for (uint32_t k = 0; k < model.geometries; ++k) {
            const std::span<slice> these = std::span(all).first(model.lanes(k));
            model.slices(bram, k, these);
            for (const slice& s : these)
                if (s != slice{}) lanes.push_back(s);
        }
    return lanes;
}

// How many of the 256 addresses of chunk `chunk` the block RAMs hold of data
// bits 0 to width - 1 (of probe's slices, chunks to a bit), each such slice
// cut there and the rest zero; 0 when they hold none.
uint32_t partial_chunk(const std::vector<slice>& probe, uint32_t chunks, uint32_t chunk, uint32_t width,
                       const std::vector<slice>& lanes) {
    auto held = [&](const slice& s) {
        return s == slice{} || std::find(lanes.begin(), lanes.end(), s) != lanes.end();
    };
    uint32_t addresses = 0;
    for (uint32_t b = 0; b < width; ++b) {
        const slice& whole = probe[b * chunks + chunk];
        for (const slice& lane : lanes) {
            const uint32_t n = held_addresses(lane);
            if (n < slice_bits && cut(whole, n) == lane) addresses = std::max(addresses, n);
        }
    }
    for (uint32_t b = 0; b < width && addresses > 0; ++b)
        if (!held(cut(probe[b * chunks + chunk], addresses))) return 0;
    return addresses;
}

uint32_t distance(const slice& a, const slice& b) {
    uint32_t bits = 0;
    for (std::size_t w = 0; w < a.bits.size(); ++w)
        bits += static_cast<uint32_t>(std::popcount(a.bits[w] ^ b.bits[w]));
    return bits;
}

// The first address at which two different slices differ.
uint32_t first_difference(const slice& a, const slice& b) {
    std::size_t w = 0;
    while (a.bits[w] == b.bits[w]) ++w;
    return 64 * static_cast<uint32_t>(w) + static_cast<uint32_t>(std::countr_zero(a.bits[w] ^ b.bits[w]));
}

bool before(const slice& a, const slice& b) { return a.bits < b.bits; }

}  // namespace

std::optional<rom_geometry> held_fill_geometry(const std::vector<family_bram>& candidates,
                                               const bram_model& model, uint32_t seed, uint32_t width) {
    if (candidates.empty()) return std::nullopt;
    // As deep as every lane of every block RAM in a row, a 1-bit ROM.
    uint32_t lanes = 0;
    for (uint32_t k = 0; k < model.geometries; ++k) lanes = std::max(lanes, model.lanes(k));
    const uint32_t chunks = lanes * static_cast<uint32_t>(candidates.size());
    const rom_geometry whole{chunks * slice_bits, (width + 31) / 32 * 32};
    const std::vector<slice> probe = fill_slices(whole, seed);
    const locate_result located = locate_rom(candidates, model, probe, whole);
    std::vector<bool> held(probe.size());
    for (const rom_bram& bram : located.location.brams)
        for (const slice_copy& copy : bram.copies) held[copy.slice] = true;
    auto at = [&](uint32_t bit, uint32_t chunk) { return held[bit * chunks + chunk]; };

    uint32_t bits = 0;
    while (bits < whole.width && at(bits, 0)) ++bits;
    if (bits == 0) return std::nullopt;
    auto chunk_held = [&](uint32_t chunk) {
        for (uint32_t b = 0; b < bits; ++b)
            if (!at(b, chunk)) return false;
        return true;
    };
    uint32_t full = 0;
    while (full < chunks && chunk_held(full)) ++full;
    for (uint32_t i = 0; i < probe.size(); ++i)
        if (held[i] && (i / chunks >= bits || i % chunks >= full)) return std::nullopt;
    const uint32_t partial =
        full < chunks ? partial_chunk(probe, chunks, full, bits, lane_slices(candidates, model)) : 0;
    return rom_geometry{full * slice_bits + partial, bits};
}

std::optional<near_miss> image_near_miss(const std::vector<family_bram>& candidates, const bram_model& model,
                                         const std::vector<slice>& from, rom_geometry g) {
    // An unused lane is zero, and so is a slice of an image that sets no bit there.
    std::vector<slice> lanes = lane_slices(candidates, model);
    lanes.push_back(slice{});
    std::sort(lanes.begin(), lanes.end(), before);
    lanes.erase(std::unique(lanes.begin(), lanes.end()), lanes.end());
    const uint32_t chunks = chunk_count(g);
    near_miss miss;
    for (uint32_t i = 0; i < from.size(); ++i) {
        if (from[i] == slice{} || std::binary_search(lanes.begin(), lanes.end(), from[i], before)) continue;
        const slice* nearest = &lanes[0];
        for (const slice& lane : lanes)
            if (distance(lane, from[i]) < distance(*nearest, from[i])) nearest = &lane;
        // Nearest to an unused lane is a data bit synthesis left out of block
        // RAM (locate-bram.h), not an image a bit away.
        const uint32_t bits = distance(*nearest, from[i]);
        if (bits > near_miss_bits || *nearest == slice{}) return std::nullopt;
        const uint32_t address = i % chunks * slice_bits + first_difference(*nearest, from[i]);
        const uint32_t bit = i / chunks;
        if (miss.bits == 0 || std::pair(address, bit) < std::pair(miss.address, miss.bit)) {
            miss.address = address;
            miss.bit = bit;
        }
        miss.bits += bits;
    }
    if (miss.bits == 0) return std::nullopt;
    return miss;
}
