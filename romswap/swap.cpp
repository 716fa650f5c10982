#include "swap.h"

#include <algorithm>
#include <cassert>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace {

struct slice_hash {
    std::size_t operator()(const slice& s) const {
        uint64_t h = 0;
        for (const uint64_t word : s.bits) h = (h ^ word) * 0x9E3779B97F4A7C15u;
        return static_cast<std::size_t>(h ^ h >> 29);
    }
};

using slice_index = std::unordered_map<slice, uint32_t, slice_hash>;

std::string copies_text(uint32_t count) { return std::to_string(count) + (count == 1 ? " copy" : " copies"); }

std::string uneven(const std::vector<uint32_t>& count, rom_geometry g) {
    std::map<uint32_t, std::vector<uint32_t>, std::greater<>> by_count;
    for (uint32_t i = 0; i < count.size(); ++i) by_count[count[i]].push_back(i);
    std::string text;
    for (const auto& [n, slices] : by_count)
        text += (text.empty() ? "" : "; ") + copies_text(n) + " of " + describe_slices(slices, g);
    return text;
}

std::string bram_name(const bram_position& p) {
    return "bank " + std::to_string(p.bank) + " column " + std::to_string(p.column);
}

std::vector<uint32_t> slices_of(const std::vector<slice_copy>& copies) {
    std::vector<uint32_t> slices;
    for (const slice_copy& copy : copies) slices.push_back(copy.slice);
    return slices;
}

}  // namespace

std::string equal_slices(const std::vector<slice>& from, rom_geometry g) {
    slice_index seen;
    for (uint32_t i = 0; i < from.size(); ++i) {
        const auto [at, fresh] = seen.emplace(from[i], i);
        if (!fresh)
            return describe_slices({at->second}, g) + " and " + describe_slices({i}, g) +
                   " hold the same 256 bits";
    }
    return {};
}

locate_result locate_rom(const std::vector<bram_position>& candidates, const std::vector<slice>& from,
                         rom_geometry g) {
    slice_index index;
    for (uint32_t i = 0; i < from.size(); ++i) index.emplace(from[i], i);
    assert(index.size() == from.size());
    std::unordered_set<uint64_t> from_heads;
    for (const slice& s : from) from_heads.insert(s.bits[0]);

    locate_result result;
    std::vector<uint32_t> count(from.size());
    // A block RAM the design leaves unused is all zero, and so is each of its
    // slices in every geometry: it can only match a zero slice.
    const bool zero_slice = index.contains(slice{});
    for (const bram_position& candidate : candidates) {
        if (!zero_slice && std::all_of(candidate.value.begin(), candidate.value.end(),
                                       [](uint16_t row) { return row == 0; }))
            continue;
        // Every port geometry is tried: the layout follows the design's
        // address wiring, not the mode the configuration bits set.
        rom_bram found{candidate, 0, {}};
        for (uint32_t k = 0; k < port_geometries; ++k) {
            const auto heads = bram_slice_heads(candidate.value, k);
            std::vector<slice_copy> copies;
            for (uint32_t n = 0; n < slices_per_bram; ++n) {
                if (!from_heads.contains(heads[n])) continue;
                const auto at = index.find(bram_slice(candidate.value, k, n));
                if (at != index.end()) copies.push_back({n, at->second});
            }
            if (copies.empty()) continue;
            if (!found.copies.empty()) {
                result.problem =
                    bram_name(candidate) + " holds the ROM both as " + port_geometry_name(found.geometry) +
                    " (" + describe_slices(slices_of(found.copies), g) + ") and as " + port_geometry_name(k) +
                    " (" + describe_slices(slices_of(copies), g) + "); which one it is cannot be told";
                return result;
            }
            found.geometry = k;
            found.copies = std::move(copies);
        }
        if (found.copies.empty()) continue;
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
    std::vector<uint32_t> missing;
    for (uint32_t i = 0; i < count.size(); ++i)
        if (count[i] == 0) missing.push_back(i);
    if (!missing.empty()) {
        result.problem =
            "ROM incomplete: " + describe_slices(missing, g) + " not found in any block RAM" + hint;
        return result;
    }
    if (std::any_of(count.begin(), count.end(), [&](uint32_t n) { return n != count[0]; })) {
        result.problem = "ROM copies uneven: " + uneven(count, g);
        return result;
    }
    result.location.copies = count[0];
    result.found = true;
    return result;
}

patch_count patch_rom(const rom_location& location, const std::vector<slice>& rom,
                      std::vector<uint8_t>& stream) {
    patch_count count;
    for (const rom_bram& bram : location.brams) {
        const bram_position& p = bram.position;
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

crc_count write_stream(const std::vector<uint8_t>& stream, const stream_map& map, irw_file& out) {
    crc_count count;
    std::size_t next_reset = 0;
    std::size_t next_value = 0;
    for (std::size_t i = 0; i < stream.size();) {
        if (next_reset < map.crc_resets.size() && map.crc_resets[next_reset] == i) {
            out.crc = 0xFFFF;
            ++next_reset;
        }
        if (next_value < map.crc_values.size() && map.crc_values[next_value] == i) {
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
        if (next_reset < map.crc_resets.size()) end = std::min<std::size_t>(end, map.crc_resets[next_reset]);
        if (next_value < map.crc_values.size()) end = std::min<std::size_t>(end, map.crc_values[next_value]);
        irw_write(out, stream.data() + i, end - i);
        i = end;
    }
    return count;
}
