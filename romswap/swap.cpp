/*
 * Finds a ROM's slices in the block RAMs of a configuration stream, replaces them and writes the
 * stream with new check values. locate_rom matches candidates against a hash of the old image's
 * slices and records the lane and slice number of each match; patch_rom uses those records to put
 * the new slices in the same places. ambiguous_slices tells beforehand whether the old slices are
 * distinct, which locate_rom asserts. patch_rom changes the stream in memory and leaves its stored
 * check values stale until write_stream computes them again.
 */
#include "swap.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <map>
#include <unordered_map>

namespace {

struct slice_hash {
    // Multiplication carries differences upward only, so the last step folds high bits back into
    // the low ones.
    std::size_t operator()(const slice& s) const {
        uint64_t h = 0;
        for (const uint64_t word : s.bits) h = (h ^ word) * 0x9E3779B97F4A7C15u;
        return static_cast<std::size_t>(h ^ h >> 29);
    }
};

using slice_index = std::unordered_map<slice, uint32_t, slice_hash>;

// Image slices by value, and which 16-bit heads they have, for a quick look.
struct slice_lookup {
    slice_index index;
    std::vector<bool> heads = std::vector<bool>(std::size_t{1} << head_bits);
    bool has_zero = false;
};

// When two slices are equal, emplace keeps the first one's number and the index ends up smaller
// than the list, which is what locate_rom's assert detects.
slice_lookup make_lookup(const std::vector<slice>& slices) {
    slice_lookup lookup;
    for (uint32_t i = 0; i < slices.size(); ++i) {
        lookup.index.emplace(slices[i], i);
        lookup.heads[slice_head(slices[i])] = true;
    }
    lookup.has_zero = lookup.index.contains(slice{});
    return lookup;
}

// The slices of one block RAM equal to image slices, in each port geometry.
std::array<std::vector<slice_copy>, port_geometries> match_position(const bram_position& p,
                                                                    const slice_lookup& lookup) {
    std::array<std::vector<slice_copy>, port_geometries> copies;
    // A block RAM the design leaves unused is all zero, and so is each of its
    // slices in every geometry: it can only match a zero slice.
    if (!lookup.has_zero &&
        std::all_of(p.value.begin(), p.value.end(), [](uint16_t row) { return row == 0; }))
        return copies;
    for (uint32_t k = 0; k < port_geometries; ++k) {
        const auto heads = bram_slice_heads(p.value, k);
        for (uint32_t n = 0; n < slices_per_bram; ++n) {
            // A head that no image slice has rules the lane out before its whole slice is built. A
            // head that matches proves nothing yet, so the full slice is still looked up.
            if (!lookup.heads[heads[n]]) continue;
            const auto at = lookup.index.find(bram_slice(p.value, k, n));
            if (at != lookup.index.end()) copies[k].push_back({n, at->second});
        }
    }
    return copies;
}

std::string copies_text(uint32_t count) { return std::to_string(count) + (count == 1 ? " copy" : " copies"); }

std::string bram_name(const bram_position& p) {
    return "bank " + std::to_string(p.bank) + " column " + std::to_string(p.column);
}

std::vector<uint32_t> slices_of(const std::vector<slice_copy>& copies) {
    std::vector<uint32_t> slices;
    for (const slice_copy& copy : copies) slices.push_back(copy.slice);
    return slices;
}

}  // namespace

// Takes one count for each slice, in image order. Missing slices are reported without the uneven
// text, and equal counts leave both empty. Counts 2, 2, 1, 1 for a 256 x 4 ROM give "2 copies of
// data bits 0-1 at addresses 0-255; 1 copy of data bits 2-3 at addresses 0-255".
copy_check check_copies(const std::vector<uint32_t>& count, rom_geometry g) {
    copy_check check;
    for (uint32_t i = 0; i < count.size(); ++i)
        if (count[i] == 0) check.missing.push_back(i);
    if (!check.missing.empty() ||
        std::all_of(count.begin(), count.end(), [&](uint32_t n) { return n == count[0]; }))
        return check;
    std::map<uint32_t, std::vector<uint32_t>, std::greater<>> by_count;
    for (uint32_t i = 0; i < count.size(); ++i) by_count[count[i]].push_back(i);
    std::string text;
    for (const auto& [n, slices] : by_count)
        text += (text.empty() ? "" : "; ") + copies_text(n) + " of " + describe_slices(slices, g);
    check.uneven = "ROM copies uneven: " + text;
    return check;
}

// Returns the first ambiguity, or an empty string when the slices are distinct and none is zero.
// Equal pairs are looked for first, so two zero slices are reported as a pair.
std::string ambiguous_slices(const std::vector<slice>& from, rom_geometry g) {
    slice_index seen;
    for (uint32_t i = 0; i < from.size(); ++i) {
        const auto [at, fresh] = seen.emplace(from[i], i);
        if (!fresh)
            return describe_slices({at->second}, g) + " and " + describe_slices({i}, g) + " hold the same " +
                   std::to_string(slice_bits) + " bits: a block RAM holding them could be either";
    }
    for (uint32_t i = 0; i < from.size(); ++i)
        if (from[i] == slice{})
            return describe_slices({i}, g) +
                   " is all zero, as is every unused part of a block RAM: where it sits cannot be told";
    return {};
}

locate_result locate_rom(const std::vector<bram_position>& candidates, const std::vector<slice>& from,
                         rom_geometry g) {
    const slice_lookup lookup = make_lookup(from);
    assert(lookup.index.size() == from.size());

    locate_result result;
    std::vector<uint32_t> count(from.size());
    for (const bram_position& candidate : candidates) {
        // Every port geometry is tried: the layout follows the design's
        // address wiring, not the mode the configuration bits set.
        const auto copies = match_position(candidate, lookup);
        rom_bram found{candidate, 0, {}};
        for (uint32_t k = 0; k < port_geometries; ++k) {
            if (copies[k].empty()) continue;
            result.any_slice = true;
            // found still holds the matches of an earlier geometry, so the same rows can be read
            // two ways. Patching under the wrong one would put bits in the wrong places.
            if (!found.copies.empty()) {
                result.problem =
                    bram_name(candidate) + " holds the ROM both as " + port_geometry_name(found.geometry) +
                    " (" + describe_slices(slices_of(found.copies), g) + ") and as " + port_geometry_name(k) +
                    " (" + describe_slices(slices_of(copies[k]), g) + "); which one it is cannot be told";
                return result;
            }
            found.geometry = k;
            found.copies = copies[k];
        }
        if (found.copies.empty()) continue;
        // Copies are counted by lane, so a slice held in two lanes of one block RAM counts twice.
        for (const slice_copy& copy : found.copies) ++count[copy.slice];
        result.location.brams.push_back(std::move(found));
    }

    const std::string hint =
        " (synthesis removes data bits the design never reads, and puts small ROMs into logic instead "
        "of block RAM)";
    if (result.location.brams.empty()) {
        result.problem = "no block RAM holds any of the ROM's " + std::to_string(from.size()) +
                         " slices, in any port geometry: is the design built from this ROM?" + hint;
        return result;
    }
    const copy_check copies = check_copies(count, g);
    if (!copies.missing.empty())
        result.problem =
            "ROM incomplete: " + describe_slices(copies.missing, g) + " not found in any block RAM" + hint;
    else
        result.problem = copies.uneven;
    result.found = result.problem.empty();
    // The counts are known to be equal here, so the first stands for them all.
    if (result.found) result.location.copies = count[0];
    return result;
}

std::string larger_fill(const std::vector<bram_position>& candidates, rom_geometry g, fill_origin fill) {
    // The depth grows by one chunk only when it ends on a chunk boundary; otherwise the last chunk
    // was already compared with zeros past the depth. The width rounds up to a multiple of 32. So
    // 512 x 16 is tried as 768 x 32, while 500 x 32 has nothing larger to try.
    const rom_geometry larger{g.depth % slice_bits == 0 ? g.depth + slice_bits : g.depth,
                              (g.width + 31) / 32 * 32};
    if (larger.depth == g.depth && larger.width == g.width) return {};
    // A design built with the larger fill holds all of it: its first data bit
    // above the width at the first 256 addresses, and its chunk past the
    // depth, are enough to tell, each from a fill no larger than it needs.
    const uint32_t chunks = chunk_count(g);
    const uint32_t larger_chunks = chunk_count(larger);
    std::vector<slice> beyond;
    std::vector<uint32_t> beyond_index;  // in the larger fill's slices
    if (larger.width > g.width) {
        const rom_geometry first{std::min(g.depth, slice_bits), larger.width};
        beyond.push_back(image_slice(fill_image(first, fill.seed), first, g.width));
        // For 512 x 16 inside 768 x 32 this is slice 16 * 3 = 48, data bit 16 at addresses 0-255.
        beyond_index.push_back(g.width * larger_chunks);
    }
    if (larger.depth > g.depth) {
        // The deeper fill's chunk past the depth is the chain continued.
        const rom_geometry next{slice_bits, g.width};
        const std::vector<uint8_t> image = fill_image(next, fill.chain_end);
        for (uint32_t j = 0; j < g.width; ++j) {
            beyond.push_back(image_slice(image, next, j));
            // In the same example data bit 1 gets 1 * 3 + 2 = 5, its chunk at addresses 512-767.
            beyond_index.push_back(j * larger_chunks + chunks);
        }
    }
    const slice_lookup lookup = make_lookup(beyond);
    std::vector<uint32_t> found;
    for (const bram_position& candidate : candidates)
        for (const auto& copies : match_position(candidate, lookup))
            for (const slice_copy& copy : copies) found.push_back(beyond_index[copy.slice]);
    if (found.empty()) return {};
    return "the design's ROM is larger than " + std::to_string(g.depth) + " x " + std::to_string(g.width) +
           ": block RAMs hold " + describe_slices(found, larger) +
           " of the same fill too; give its whole depth and width with -g";
}

// rom must be in the slice order the location was found with, since copy.slice indexes it, and
// stream must be the one the positions' offsets refer to. The counts are of 16-bit rows, not of
// bits or ROM words.
patch_count patch_rom(const rom_location& location, const std::vector<slice>& rom,
                      std::vector<uint8_t>& stream) {
    patch_count count;
    for (const rom_bram& bram : location.brams) {
        const bram_position& p = bram.position;
        // Starting from the rows as they were read keeps the lanes that hold no slice of this ROM
        // unchanged.
        bram_rows_16 rows = p.value;
        for (const slice_copy& copy : bram.copies) {
            assert(copy.slice < rom.size());
            write_slice(rows, bram.geometry, copy.lane, rom[copy.slice]);
        }
        for (uint32_t r = 0; r < bram_rows; ++r) {
            if (rows[r] != p.value[r]) ++count.changed;
            ++count.total;
            stream[p.offset[r]] = static_cast<uint8_t>(rows[r] >> 8);
            stream[p.offset[r] + 1] = static_cast<uint8_t>(rows[r] & 0xFF);
        }
    }
    return count;
}

// Both offset lists must be ascending, as each is walked once by an index that does not go back.
// The check values come from out.crc, which follows the bytes written, so patching has to be
// finished first.
crc_count write_stream(const std::vector<uint8_t>& stream, const stream_map& map, irw_file& out) {
    crc_count count;
    std::size_t next_reset = 0;
    std::size_t next_value = 0;
    for (std::size_t i = 0; i < stream.size();) {
        // A reset at the same offset as a stored check value takes effect first, so that value
        // covers nothing before it.
        if (next_reset < map.crc_resets.size() && map.crc_resets[next_reset] == i) {
            out.crc = crc16_reset;
            ++next_reset;
        }
        if (next_value < map.crc_values.size() && map.crc_values[next_value] == i) {
            // Copied before either half goes out, because writing the high byte moves out.crc on
            // and the low byte must come from the same value.
            const uint16_t crc16 = out.crc;
            const auto high = static_cast<uint8_t>(crc16 >> 8);
            const auto low = static_cast<uint8_t>(crc16 & 0xFF);
            ++count.rewritten;
            if (stream[i] != high || stream[i + 1] != low) ++count.changed;
            irw_writeb(out, high);
            irw_writeb(out, low);
            ++next_value;
            i += 2;
            continue;
        }
        // Everything up to the next reset or stored check value goes out as it is.
        std::size_t end = stream.size();
        // With i at 10, a reset at 50 and a check value at 40, bytes 10 to 39 go out in one write
        // and the loop resumes at 40.
        if (next_reset < map.crc_resets.size()) end = std::min<std::size_t>(end, map.crc_resets[next_reset]);
        if (next_value < map.crc_values.size()) end = std::min<std::size_t>(end, map.crc_values[next_value]);
        irw_write(out, stream.data() + i, end - i);
        i = end;
    }
    return count;
}
