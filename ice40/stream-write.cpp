#include "stream-write.h"

#include <algorithm>
#include <array>
#include <utility>

rows_stored store_rows(const bram_position& p, bram_rows_view rows, bram_rows_view held, uint8_t* stream) {
    // Counted in locals: the stream's bytes could alias anything else. The
    // rows come in stream order, so the first changed one is the first byte
    // changed, and the last the last.
    uint32_t changed = 0;
    uint32_t first = 0;
    uint32_t last = 0;
    for (const bram_run& run : runs_of(p)) {
        uint32_t at = run.at;
        const uint32_t step = run.step;
        const uint32_t end = uint32_t{run.first} + run.count;
#pragma GCC unroll 8
        for (uint32_t r = run.first; r < end; ++r, at += step) {
            const uint16_t value = rows[r];
            if (value != held[r]) {
                if (changed++ == 0) first = at;
                last = at + 1;
            }
            store_row_word(stream + at, value);
        }
    }
    return {changed, {first, last}};
}

void clear_check_values(std::vector<uint8_t>& stream, const stream_map& map) {
    for (const uint32_t at : map.crc_values) stream[at] = stream[at + 1] = 0;
}

crc_count write_stream(std::vector<uint8_t>& stream, const stream_map& map, const stream_writer& write,
                       const std::vector<byte_range>& changes, uint16_t crc) {
    const auto& resets = map.crc_resets;
    const auto& values = map.crc_values;
    const auto& blocks = map.bram_blocks;
    auto next_reset = resets.begin();
    auto next_value = values.begin();
    std::size_t i = 0;
    crc_count count;
    // The first changed byte at or after `from`; past the end when none is.
    auto next_change = [&](std::size_t from) {
        uint64_t next = UINT64_MAX;
        for (const byte_range& range : changes)
            if (range.last >= from) next = std::min<uint64_t>(next, std::max<uint64_t>(range.first, from));
        return next;
    };
    // From `from` on (the start, or a reset) the output is the input up to
    // the next change: on to the last block in front of it whose register
    // the decode noted, the check values passed over being the stored ones.
    auto take_up = [&](std::size_t from) {
        const uint64_t change = next_change(from);
        auto block = std::upper_bound(blocks.begin(), blocks.end(), change,
                                      [](uint64_t at, const bram_block& b) { return at < b.at; });
        while (block != blocks.begin()) {
            --block;
            if (block->at < from) return;
            if (!block->crc_known) continue;
            const auto to = std::lower_bound(next_value, values.end(), block->at);
            count.rewritten += static_cast<uint32_t>(to - next_value);
            next_value = to;
            // A reset right at the block is in its register already; taking
            // it again changes nothing.
            next_reset = std::lower_bound(next_reset, resets.end(), block->at);
            i = block->at;
            crc = block->crc;
            return;
        }
    };
    take_up(0);
    // The stored bytes of each check value written, put back after the write.
    std::vector<std::pair<uint32_t, std::array<uint8_t, 2>>> stored;
    while (i < stream.size()) {
        if (next_reset != resets.end() && *next_reset == i) {
            crc = crc16_reset;
            ++next_reset;
            const std::size_t reset_at = i;
            take_up(i);
            if (i != reset_at) continue;
        }
        if (next_value != values.end() && *next_value == i) {
            const auto high = static_cast<uint8_t>(crc >> 8);
            const auto low = static_cast<uint8_t>(crc & 0xFF);
            ++count.rewritten;
            if (stream[i] != high || stream[i + 1] != low) ++count.changed;
            stored.push_back({*next_value, {stream[i], stream[i + 1]}});
            stream[i] = high;
            stream[i + 1] = low;
            crc = crc16_feed(crc, &stream[i], 2);
            ++next_value;
            i += 2;
            continue;
        }
        // Everything up to the next reset or stored check value goes in as it is.
        std::size_t end = stream.size();
        if (next_reset != resets.end()) end = std::min<std::size_t>(end, *next_reset);
        if (next_value != values.end()) end = std::min<std::size_t>(end, *next_value);
        crc = crc16_feed(crc, stream.data() + i, end - i);
        i = end;
    }
    write(std::span<const uint8_t>(stream), crc);
    for (const auto& [at, bytes] : stored) {
        stream[at] = bytes[0];
        stream[at + 1] = bytes[1];
    }
    return count;
}

crc_count write_stream(std::vector<uint8_t>& stream, const stream_map& map, irw_file& out,
                       const std::vector<byte_range>& changes) {
    return write_stream(
        stream, map,
        [&](std::span<const uint8_t> bytes, uint16_t crc_after) {
            (void)irw_write_fed(out, bytes.data(), bytes.size(), crc_after);
        },
        changes, out.crc);
}
