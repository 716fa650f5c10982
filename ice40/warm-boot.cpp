#include "warm-boot.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <utility>

#include "hex-text.h"
#include "ice40.h"

namespace {

// Each entry is a configuration stream of its own that the device runs
// before any image: synchronisation word, feature flags (the cold boot bit
// 0x10 or nothing), the boot address (three bytes), a zero offset, and the
// reboot command, then 0x00 up to the next entry.
constexpr boot_entry_bytes_of entry_bytes{0x7E, 0xAA, 0x99, 0x7E, 0x92, 0x00, 0x00, 0x44, 0x03,
                                          0x00, 0x00, 0x00, 0x82, 0x00, 0x00, 0x01, 0x08};
constexpr uint32_t flags_command_at = 4;
constexpr uint32_t flags_at = 6;
constexpr uint8_t cold_boot_flag = 0x10;
constexpr uint32_t boot_command_at = 7;
constexpr uint8_t boot_address_bytes = 4;
constexpr uint32_t address_at = 9;

std::string entry_name(uint32_t entry) {
    const std::string name = entry == 0 ? "power-on entry" : "warm boot entry " + std::to_string(entry - 1);
    return name + " at byte " + std::to_string(entry * boot_entry_bytes);
}

// The end of a refusal of the file's frame: the entry table, the padding or
// the images' places, none of which a rebuild of one design mends.
const std::string make_again = "; the file is damaged: make it again with icemulti";

std::optional<stream_error> check_padding(const std::vector<uint8_t>& file, uint32_t from, uint32_t to) {
    const auto begin = file.begin() + from;
    const auto stray = std::find_if(begin, file.begin() + to, [](uint8_t b) { return b != 0xFF; });
    if (stray == file.begin() + to) return {};
    return stream_error{
        "byte ",
        {{from + static_cast<uint32_t>(stray - begin),
          ", outside every image, is " + hex_text(*stray, 2) + ", expected the padding 0xff" + make_again}}};
}

// The image's bytes up to limit, decoded in place as a file of its own, its
// offsets and those of its error moved to the file's; where it fails at the
// limit, whether it would have decoded running on to the end of the file.
bounded_map_result map_image(const std::vector<uint8_t>& file, uint32_t offset, uint32_t limit) {
    bounded_map_result mapped = map_stream_within(file.data() + offset, limit - offset, file.size() - offset);
    if (mapped.runs_on_to) *mapped.runs_on_to += offset;
    if (mapped.within.error) {
        mapped.within.error = moved_error(std::move(*mapped.within.error), offset);
        return mapped;
    }
    stream_map& map = mapped.within.map;
    for (bram_block& block : map.bram_blocks) block.at += offset;
    for (bram_position& position : map.bram_positions)
        for (bram_run& run : runs_of(position)) run.at += offset;
    for (uint32_t& at : map.crc_resets) at += offset;
    for (uint32_t& at : map.crc_values) at += offset;
    map.end += offset;
    return mapped;
}

}  // namespace

boot_entry_bytes_of boot_entry(uint32_t offset, bool cold_boot) {
    boot_entry_bytes_of entry = entry_bytes;
    if (cold_boot) entry[flags_at] = cold_boot_flag;
    entry[address_at] = static_cast<uint8_t>(offset >> 16);
    entry[address_at + 1] = static_cast<uint8_t>(offset >> 8);
    entry[address_at + 2] = static_cast<uint8_t>(offset);
    return entry;
}

bool is_warm_boot_file(const std::vector<uint8_t>& file) {
    if (file.size() <= boot_command_at) return false;
    const uint8_t boot = file[boot_command_at];
    return std::equal(entry_bytes.begin(), entry_bytes.begin() + flags_command_at + 1, file.begin()) &&
           ice40_classify(static_cast<uint8_t>(boot >> 4), 0) == ice40_op::boot_address &&
           (boot & 0x0F) == boot_address_bytes;
}

boot_table read_boot_entries(const std::vector<uint8_t>& file) {
    boot_table table;
    std::map<uint32_t, std::vector<uint32_t>> entries_at;  // by image offset
    if (file.size() < boot_table_bytes) {
        const auto size = static_cast<uint32_t>(file.size());
        table.error = {entry_name(size / boot_entry_bytes) + ": the file ends at byte ",
                       {{size, ", inside the entry table" + make_again}}};
        return table;
    }
    for (uint32_t entry = 0; entry < boot_entry_count; ++entry) {
        const uint32_t base = entry * boot_entry_bytes;
        const uint32_t offset = uint32_t{file[base + address_at]} << 16 |
                                uint32_t{file[base + address_at + 1]} << 8 | file[base + address_at + 2];
        const boot_entry_bytes_of expected = boot_entry(offset, file[base + flags_at] == cold_boot_flag);
        for (uint32_t i = 0; i < boot_entry_bytes; ++i) {
            const uint32_t at = base + i;
            if (file[at] == expected[i]) continue;
            table.error = {
                entry_name(entry) + ": byte ",
                {{at, " is " + hex_text(file[at], 2) + ", expected " +
                          (i == flags_at ? "0x00 or 0x10" : hex_text(expected[i], 2)) + make_again}}};
            return table;
        }
        const std::string problem =
            offset < boot_table_bytes
                ? " is inside the entry table (bytes 0 to " + std::to_string(boot_table_bytes - 1) + ")"
            : offset >= file.size()
                ? " is past the end of the file (" + std::to_string(file.size()) + " bytes)"
                : "";
        if (!problem.empty()) {
            table.error = {entry_name(entry) + ": image offset ", {{offset, problem + make_again}}};
            return table;
        }
        entries_at[offset].push_back(entry);
    }
    for (auto& [offset, entries] : entries_at) table.images.push_back({offset, 0, std::move(entries), {}});
    return table;
}

boot_table map_warm_boot_file(const std::vector<uint8_t>& file) {
    boot_table table = read_boot_entries(file);
    if (table.error) return table;
    const auto file_end = static_cast<uint32_t>(file.size());
    uint32_t previous_end = boot_table_bytes;
    for (std::size_t k = 0; k < table.images.size(); ++k) {
        boot_image& image = table.images[k];
        table.error = check_padding(file, previous_end, image.offset);
        if (table.error) return table;
        // An image has to end before the next one starts.
        const bool last = k + 1 == table.images.size();
        const uint32_t limit = last ? file_end : table.images[k + 1].offset;
        bounded_map_result bounded = map_image(file, image.offset, limit);
        map_result& mapped = bounded.within;
        if (mapped.error) {
            // Cut at the next image, it may only have run on into it.
            if (bounded.runs_on_to)
                table.error = error_at(image_name(image) + " overlaps the " +
                                           image_name(table.images[k + 1]) + ": its wakeup command is",
                                       *bounded.runs_on_to - 2, make_again);
            else
                table.error = moved_error(std::move(*mapped.error), 0, image_name(image) + ": ");
            return table;
        }
        // The decode started the CRC register afresh at the image, the
        // writer carries it on from the file's start: only a reset makes the
        // two agree.
        const stream_map& map = mapped.map;
        if (!map.crc_values.empty() && (map.crc_resets.empty() || map.crc_values[0] < map.crc_resets[0])) {
            table.error = error_at(image_name(image) + ": CRC check", map.crc_values[0] - 1,
                                   " comes before any CRC reset" + make_again);
            return table;
        }
        // icepack ends a stream with one 0x00 byte behind the wakeup command.
        const uint32_t end =
            mapped.map.end + (mapped.map.end < limit && file[mapped.map.end] == 0x00 ? 1 : 0);
        image.length = end - image.offset;
        image.map = std::move(mapped.map);
        previous_end = end;
    }
    table.error = check_padding(file, previous_end, file_end);
    return table;
}

boot_table map_configuration_file(const std::vector<uint8_t>& file) {
    if (is_warm_boot_file(file)) return map_warm_boot_file(file);
    map_result mapped = map_stream(file);
    boot_table table;
    if (mapped.error)
        table.error = std::move(mapped.error);
    else
        table.images.push_back({0, static_cast<uint32_t>(file.size()), {}, std::move(mapped.map)});
    return table;
}

std::string image_name(const boot_image& image) {
    std::string names;
    std::string warm;
    for (const uint32_t entry : image.entries) {
        if (entry == 0)
            names = "power-on";
        else
            warm += (warm.empty() ? "warm boot " : ", ") + std::to_string(entry - 1);
    }
    if (!warm.empty()) names += (names.empty() ? "" : ", ") + warm;
    return "image at byte " + std::to_string(image.offset) + " (" + names + ")";
}
