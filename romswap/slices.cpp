/*
 * Converts between ROM images, slices (slice_bits consecutive addresses of one data bit) and the
 * 16-bit rows of a block RAM. place_of alone decides where a slice's bit sits, so bram_slices and
 * write_slice agree on the layout. Image slices are numbered data bit times chunk_count plus
 * chunk: image_slices builds that order, and describe_slices undoes it for messages.
 */
#include "slices.h"

#include <algorithm>
#include <map>

namespace {

uint32_t parts(uint32_t k) { return uint32_t{1} << k; }

// Row and row bit of slice n's bit at address a in port geometry k.
struct row_bit {
    uint32_t row;
    uint32_t bit;
};

// Slices come in groups of p that share the p bit lanes from t up, and q picks the slice's band of
// rows. With k = 1, n = 3, a = 5 and 256 rows, p = 2, t = 2 and q = 1: row 128 + 2 = 130, bit 2 +
// lane_order[1][1].
row_bit place_of(uint32_t k, uint32_t n, uint32_t a) {
    const uint32_t p = parts(k);
    const uint32_t t = n - n % p;
    const uint32_t q = n % p;
    return {bram_rows / p * q + a / p, t + lane_order[k][a % p]};
}

bool get(const slice& s, uint32_t a) { return (s.bits[a / 64] >> (a % 64) & 1) != 0; }

// "0-255, 512-767" for sorted numbers scaled by step, the last clipped to limit.
std::string ranges(const std::vector<uint32_t>& sorted, uint32_t step, uint32_t limit) {
    // Repeated numbers must be removed beforehand, as a repeat would end a run and be printed
    // again. Chunks 0 and 2 with step 256 and limit 599 give "0-255, 512-599".
    std::string text;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i;
        while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1) ++j;
        const uint32_t first = sorted[i] * step;
        const uint32_t last = std::min(sorted[j] * step + step - 1, limit);
        text += (text.empty() ? "" : ", ") + std::to_string(first);
        if (last != first) text += "-" + std::to_string(last);
        i = j + 1;
    }
    return text;
}

}  // namespace

std::string port_geometry_name(uint32_t k) {
    return std::to_string(256u << k) + " x " + std::to_string(16u >> k);
}

std::array<slice, slices_per_bram> bram_slices(const bram_rows_16& rows, uint32_t k) {
    std::array<slice, slices_per_bram> slices{};
    for (uint32_t n = 0; n < slices_per_bram; ++n) {
        for (uint32_t a = 0; a < slice_bits; ++a) {
            const row_bit at = place_of(k, n, a);
            slices[n].bits[a / 64] |= uint64_t{rows[at.row] >> at.bit & 1u} << (a % 64);
        }
    }
    return slices;
}

// Sets and clears just this slice's bits, so several slices can be written in turn into the same
// rows.
void write_slice(bram_rows_16& rows, uint32_t k, uint32_t n, const slice& s) {
    for (uint32_t a = 0; a < slice_bits; ++a) {
        const row_bit at = place_of(k, n, a);
        const auto mask = static_cast<uint16_t>(1u << at.bit);
        rows[at.row] = static_cast<uint16_t>(get(s, a) ? rows[at.row] | mask : rows[at.row] & ~mask);
    }
}

uint32_t chunk_count(rom_geometry g) { return (g.depth + slice_bits - 1) / slice_bits; }

std::vector<slice> image_slices(const std::vector<uint8_t>& image, rom_geometry g) {
    const uint32_t chunks = chunk_count(g);
    std::vector<slice> slices(std::size_t{g.width} * chunks);
    for (uint32_t address = 0; address < g.depth; ++address) {
        const uint32_t c = address / slice_bits;
        const uint32_t a = address % slice_bits;
        // At depth 600 there are 3 chunks, so data bit 2 at address 520 goes to slice 2 * 3 + 2 =
        // 8, bit 8. Addresses past the depth stay zero.
        for (uint32_t j = 0; j < g.width; ++j)
            if (image_bit(image, g, address, j))
                slices[j * chunks + c].bits[a / 64] |= uint64_t{1} << (a % 64);
    }
    return slices;
}

std::string describe_slices(std::vector<uint32_t> slice_indices, rom_geometry g) {
    const uint32_t chunks = chunk_count(g);
    std::sort(slice_indices.begin(), slice_indices.end());
    slice_indices.erase(std::unique(slice_indices.begin(), slice_indices.end()), slice_indices.end());
    // Data bit -> its chunks, then chunk set -> its data bits, in order of
    // the first data bit of each set.
    std::map<uint32_t, std::vector<uint32_t>> chunks_of_bit;
    // The sorting above puts each data bit's chunks in ascending order, so equal chunk sets
    // compare equal as vectors.
    for (const uint32_t index : slice_indices) chunks_of_bit[index / chunks].push_back(index % chunks);
    std::vector<std::pair<std::vector<uint32_t>, std::vector<uint32_t>>> groups;
    for (const auto& [bit, bit_chunks] : chunks_of_bit) {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& entry) { return entry.first == bit_chunks; });
        if (group == groups.end()) group = groups.insert(groups.end(), {bit_chunks, {}});
        group->second.push_back(bit);
    }
    std::string text;
    for (const auto& [group_chunks, bits] : groups) {
        text += text.empty() ? "" : "; ";
        text += bits.size() == 1 ? "data bit " : "data bits ";
        const std::string addresses = ranges(group_chunks, slice_bits, g.depth - 1);
        // Clipping can leave a single address: at depth 257, chunk 1 is just address 256.
        const bool one = addresses.find_first_of("-,") == std::string::npos;
        text += ranges(bits, 1, g.width - 1) + (one ? " at address " : " at addresses ") + addresses;
    }
    return text;
}
