#include "swap.h"

#include <algorithm>
#include <map>

namespace {

std::string slice_list(const std::vector<uint32_t>& slices) {
    std::string text;
    for (const uint32_t m : slices) text += (text.empty() ? "" : ", ") + std::to_string(m);
    return text;
}

std::string uneven(const rom_location& location) {
    std::map<std::size_t, std::vector<uint32_t>, std::greater<>> by_count;
    for (uint32_t m = 0; m < slice_count; ++m) by_count[location.copies[m].size()].push_back(m);
    std::string text;
    for (const auto& [count, slices] : by_count) {
        text += text.empty() ? "" : "; ";
        text += std::to_string(count) + (count == 1 ? " copy" : " copies") + " of slice" +
                (slices.size() == 1 ? " " : "s ") + slice_list(slices);
    }
    return text;
}

}  // namespace

locate_result locate_rom(const std::vector<bram_position>& candidates, const rom_words& fill) {
    locate_result result;
    for (const rom_arrangement arrangement : rom_arrangements) {
        const auto slices = rom_slices(fill, arrangement);
        rom_location location{arrangement, {}};
        bool any = false;
        for (const bram_position& candidate : candidates) {
            // The fill image's slices are all different, so a position is a
            // copy of one slice at most.
            for (uint32_t m = 0; m < slice_count; ++m) {
                if (candidate.value == slices[m]) {
                    location.copies[m].push_back(candidate);
                    any = true;
                    break;
                }
            }
        }
        if (!any) continue;
        result.any_slice = true;

        const std::string where = std::string(" in the ") + arrangement_name(arrangement) + " arrangement";
        std::vector<uint32_t> missing;
        for (uint32_t m = 0; m < slice_count; ++m)
            if (location.copies[m].empty()) missing.push_back(m);
        if (!missing.empty()) {
            result.problem = "ROM incomplete" + where + ": slice" + (missing.size() == 1 ? " " : "s ") +
                             slice_list(missing) + " not found";
            return result;
        }
        for (uint32_t m = 1; m < slice_count; ++m) {
            if (location.copies[m].size() != location.copies[0].size()) {
                result.problem = "ROM copies uneven" + where + ": " + uneven(location);
                return result;
            }
        }
        result.found = true;
        result.location = location;
        return result;
    }
    result.problem = "no copy of the fill image's ROM in the BRAM data, in either arrangement";
    return result;
}

patch_count patch_rom(const rom_location& location, const rom_words& rom, std::vector<uint8_t>& stream) {
    patch_count count;
    const auto slices = rom_slices(rom, location.arrangement);
    for (uint32_t m = 0; m < slice_count; ++m) {
        for (const bram_position& copy : location.copies[m]) {
            for (uint32_t p = 0; p < slice_rows; ++p) {
                const uint16_t value = slices[m][p];
                const uint32_t offset = copy.offset[p];
                if (value != copy.value[p]) ++count.changed;
                ++count.total;
                stream[offset] = static_cast<uint8_t>(value >> 8);
                stream[offset + 1] = static_cast<uint8_t>(value & 0xFF);
            }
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
