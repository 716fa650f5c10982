// The iCE40 family's record (family.h): its configuration streams and warm
// boot files by their synchronisation word, and their block RAMs for the
// engine, in the four port geometries and the two arrangements synthesis
// lays a ROM in (rom-layouts.h), written back with every CRC recomputed.
#include "family.h"

#include <algorithm>

#include "device.h"
#include "file-brams.h"
#include "ice40.h"
#include "rom-layouts.h"
#include "slices.h"
#include "stream-map.h"
#include "warm-boot.h"

namespace {

// A configuration stream holds its synchronisation word after a short header
// (0xff 0x00, an optional comment, 0x00 0xff); a warm boot file at byte 0.
constexpr std::size_t sync_search_bytes = 256;

// The offset of the synchronisation word among the first bytes, or -1.
long sync_word_at(std::span<const uint8_t> content) {
    uint32_t preamble = 0;
    for (std::size_t at = 0; at < std::min(content.size(), sync_search_bytes); ++at) {
        preamble = ice40_sync_step(preamble, content[at]);
        if (at >= 3 && preamble == ice40_sync_word) return static_cast<long>(at - 3);
    }
    return -1;
}

std::string looks_like(std::span<const uint8_t> content) {
    const long at = sync_word_at(content);
    if (at < 0) return {};
    return "an iCE40 configuration stream (its synchronisation word at byte " + std::to_string(at) + ")";
}

bram_rows_view rows_of(const family_bram& bram) { return bram_rows_view(bram.words.data(), bram_rows); }

uint32_t lanes(uint32_t) { return slices_per_bram; }

std::string name_of(const family_bram& bram) { return bram_name(bram.id[0], bram.id[1]); }

bram_arrangement arrangement_of(uint32_t a) { return bram_arrangements.at(a); }

bool reads_in(uint32_t a, uint32_t k) { return read_in(arrangement_of(a), k); }

lane_offset place(uint32_t a, uint32_t k, uint32_t n) {
    const lane_place at = lane_places(arrangement_of(a), k)[n];
    return {at.bit, at.chunk};
}

std::string layout_name(uint32_t a, uint32_t k) {
    return arrangement_of(a) == bram_arrangement::wired_2048x2 ? "256 x 16 wired as 2048 x 2"
                                                               : port_geometry_name(k);
}

slice slice_of(const family_bram& bram, uint32_t k, uint32_t n) { return bram_slice(rows_of(bram), k, n); }

void slices(const family_bram& bram, uint32_t k, std::span<slice> out) {
    const auto all = bram_slices(rows_of(bram), k);
    std::copy(all.begin(), all.end(), out.begin());
}

void lane_heads(const family_bram& bram, uint32_t k, std::span<uint16_t> out) {
    const auto all = bram_slice_heads(rows_of(bram), k);
    std::copy(all.begin(), all.end(), out.begin());
}

// In 256 x 16 the 16 slices are transposed together, in the other port
// geometries gathered one by one (slices.h).
bool whole_geometry_first(uint32_t k) { return k == 0; }

void write_lanes(family_bram& bram, uint32_t k, std::span<const slice* const> given) {
    std::array<const slice*, slices_per_bram> lanes{};
    std::copy_n(given.begin(), std::min(given.size(), lanes.size()), lanes.begin());
    write_slices(bram_rows_span(bram.words.data(), bram_rows), k, lanes);
}

constexpr bram_model brams{{"single", "warm-boot"},
                           {"bank", "column"},
                           "bank, column",
                           "bank B column C",
                           "a multi-image (warm boot) file",
                           "warm boot file",
                           "a single configuration stream",
                           boot_entry_count,
                           boot_table_bytes,
                           max_brams,
                           ice40_rom_bound,
                           port_geometries,
                           bram_rows,
                           "rows",
                           "16-bit rows",
                           port_geometry_name,
                           lanes,
                           name_of,
                           static_cast<uint32_t>(bram_arrangements.size()),
                           reads_in,
                           place,
                           layout_name,
                           read_ice40_file,
                           slice_of,
                           slices,
                           lane_heads,
                           whole_geometry_first,
                           write_lanes,
                           store_ice40_bram,
                           write_ice40_file,
                           clear_ice40_checks};

}  // namespace

extern const family ice40_family;
const family ice40_family{"an iCE40 configuration stream", max_stream_bytes, looks_like, &brams};
