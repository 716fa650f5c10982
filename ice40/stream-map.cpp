#include "stream-map.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdio>
#include <string_view>
#include <utility>

#include "hex-text.h"
#include "ice40.h"
#include "irw.h"
#include "walk.h"

namespace {

// Offsets in a stream held in memory fit 32 bits.
uint32_t position(const irw_file& in) { return static_cast<uint32_t>(in.offset); }

using maybe_error = std::optional<stream_error>;

// The command as it stands in the file: its byte, then its payload with as
// many digits as it had bytes.
std::string describe(const ice40_command& command) {
    const auto byte = static_cast<uint32_t>(command.cmd << 4 | command.payload_len);
    if (command.payload_len == 0) return "command " + hex_text(byte, 2);
    const int digits = 2 * std::min<int>(command.payload_len, 4);
    return "command " + hex_text(byte, 2) + " with payload " + hex_text(command.payload, digits);
}

// The ends of refusals: what to do about a file cut short, and about bytes
// icepack does not write.
const std::string cut_short = "; the file is cut short: copy or build it again";
const std::string damaged = ": the file is damaged or not from icepack; build it again";

// Where the input ended, and what it ended in: the command or block at offset.
stream_error truncated(const irw_file& in, const std::string& where, uint32_t offset) {
    return {"truncated stream: it ends at byte ",
            {{position(in), " " + where + " at byte "}, {offset, cut_short}}};
}

// Reached only when the file does not begin with the entry table icemulti
// writes (that is read as a warm boot file), or has such commands further on.
stream_error multi_image(const ice40_command& command, uint32_t offset) {
    return error_at("a command of a multi-image (warm boot) file, " + describe(command), offset,
                    ", but no entry table as icemulti writes it at the start: the file is damaged; make it "
                    "again with icemulti");
}

// What nextpnr writes and icepack packs: text beginning with a directive
// such as ".comment" or ".device".
bool is_text_bitstream(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 16));
    return text.starts_with(".comment") || text.starts_with(".device");
}

maybe_error read_trailer(irw_file& in, const ice40_event& trailer, const char* kind, uint32_t command_at) {
    if (trailer.trailer[1] < 0)
        return truncated(in, std::string("in the trailer of the ") + kind + " data block announced",
                         command_at);
    if (trailer.trailer[0] != 0 || trailer.trailer[1] != 0)
        return error_at(std::string(kind) + " data trailer " +
                            hex_text(static_cast<uint32_t>(trailer.trailer[0]), 2) + " " +
                            hex_text(static_cast<uint32_t>(trailer.trailer[1]), 2),
                        static_cast<uint32_t>(trailer.offset), ", expected 0x00 0x00" + damaged);
    return {};
}

// A BRAM data block is H rows of W / 16 words: word c of row n is column c
// of the bank at physical row offset + n. Its words are only passed through
// the register here; where they go is gathered from the block once the
// stream is decoded.
maybe_error map_bram(irw_file& in, const Ice40Bitstream& bs, uint32_t command_at, stream_map& map) {
    const char* where = "inside the BRAM data block announced";
    if (bs.current_width % bram_row_bits != 0)
        return error_at(
            "BRAM data width " + std::to_string(bs.current_width), command_at,
            " is not a whole number of " + std::to_string(bram_row_bits) + "-bit words" + damaged);
    // A block larger than 512 MiB does not fit the 32-bit byte count; no file
    // that could hold one is read into memory, so it can only be cut short.
    if (!ice40_block_fits(bs)) return truncated(in, where, command_at);
    const uint32_t columns = bs.current_width / bram_row_bits;
    // A block of width 0 holds no words, but announcing billions of rows for
    // it must not cost a pass through each of them.
    const uint32_t rows = columns == 0 ? 0 : bs.current_height;
    const bram_block block{bs.current_bank,        columns, rows, bs.current_offset, position(in), in.crc,
                           !map.crc_resets.empty()};
    const uint64_t bytes = uint64_t{rows} * columns * 2;
    if (irw_skip(in, static_cast<std::size_t>(bytes)) != bytes) return truncated(in, where, command_at);
    if (bytes > 0) map.bram_blocks.push_back(block);
    return {};
}

maybe_error check_crc(irw_file& in, const ice40_command& command, uint32_t command_at, stream_map& map) {
    if (command.payload_len != 2)
        return error_at("CRC check with " + std::to_string(command.payload_len) + " stored bytes", command_at,
                        ", expected 2" + damaged);
    // Having absorbed its own stored value, a correct register reads 0.
    if (in.crc != 0)
        return error_at("stored CRC " + hex_text(command.payload, 4), command_at,
                        " does not verify" + damaged);
    map.crc_values.push_back(command_at + 1);
    return {};
}

// One step of the strict decode: the irregularity an event shows, if any.
maybe_error decode_event(irw_file& in, const ice40_walker& walker, const ice40_event& event,
                         uint32_t& block_at, stream_map& map) {
    const auto at = static_cast<uint32_t>(event.offset);
    const ice40_command& command = event.command;
    switch (event.kind) {
        case ice40_event_kind::end:
            if (event.why == walk_stop::no_sync)
                return error_at("no synchronisation word " + hex_text(ice40_sync_word, 8) + " up to the end",
                                position(in),
                                ": not an iCE40 bitstream (are TOP and ROM the other way round?)");
            return error_at("truncated stream: it ends", at, " before the wakeup command" + cut_short);
        case ice40_event_kind::sync: return {};
        default: break;
    }
    if (event.kind == ice40_event_kind::trailer) {
        const char* kind = event.op == ice40_op::cram_data ? "CRAM" : "BRAM";
        // CRAM data is opaque here; it only has to be there and carry its CRC.
        if (event.block_short)
            return truncated(in, std::string("inside the ") + kind + " data block announced", block_at);
        return read_trailer(in, event, kind, block_at);
    }
    if (command.truncated) return truncated(in, "inside the command", at);
    if (ice40_is_warm_boot_op(event.op)) return multi_image(command, at);
    switch (event.op) {
        case ice40_op::cram_data:
            block_at = at;
            if (!ice40_block_fits(walker.bs))
                return truncated(in, "inside the CRAM data block announced", at);
            return {};
        case ice40_op::bram_data: block_at = at; return map_bram(in, walker.bs, at, map);
        case ice40_op::crc_reset:
            // The reset command's own bytes are not covered by the check that follows.
            map.crc_resets.push_back(position(in));
            return {};
        case ice40_op::crc_check: return check_crc(in, command, at, map);
        case ice40_op::wakeup: map.end = position(in); return {};
        case ice40_op::bad_control:
        case ice40_op::unknown: return error_at("unknown " + describe(command), at, damaged);
        case ice40_op::bad_frequency:
            return error_at("unknown frequency range in " + describe(command), at, damaged);
        case ice40_op::bad_flags:
            return error_at("unknown feature flags in " + describe(command), at, damaged);
        default: return {};
    }
}

// Where a decode stands between two events: the walker, the header's state
// and the first irregularity waiting for the header's end.
struct decoding {
    ice40_walker walker;
    uint32_t block_at = 0;
    bool in_header = true;
    maybe_error waiting;
};

// A decode as it stood in front of an event, with where the input and the
// map stood: a decode whose bytes ran out can be taken up again here with
// more of them. The map only grows, so its lengths are where it stood.
struct decode_mark {
    decoding state;
    uint64_t offset = 0;
    uint16_t crc = 0;
    std::size_t blocks = 0;
    std::size_t resets = 0;
    std::size_t values = 0;
};

void mark(decode_mark& m, const decoding& d, const irw_file& in, const stream_map& map) {
    m.state = d;
    m.offset = in.offset;
    m.crc = in.crc;
    m.blocks = map.bram_blocks.size();
    m.resets = map.crc_resets.size();
    m.values = map.crc_values.size();
}

// A multi-image file begins with a small image that sets a boot address and
// reboots into one of the images behind it. Its header puts a boot-mode flag
// value of its own before the boot address, so the header, the commands up
// to the first event of another kind (the first CRC reset), is looked at
// for a warm boot command before any of its commands is refused: the first
// irregularity there waits for the header's end. When `last_in_bytes` is
// given, the decode is marked there in front of every event that starts
// with bytes left to read: in the end, in front of the one that reached the
// input's end. No event before that one met the end, so the decode of more
// bytes would have stood there just the same.
maybe_error decode(irw_file& in, stream_map& map, decoding& d, decode_mark* last_in_bytes = nullptr) {
    ice40_event event;
    for (;;) {
        if (last_in_bytes && in.offset < in.memory_size) mark(*last_in_bytes, d, in, map);
        ice40_walk_next(d.walker, event);
        if (d.in_header) {
            const bool header = event.kind == ice40_event_kind::sync ||
                                event.kind == ice40_event_kind::command ||
                                event.kind == ice40_event_kind::crc_check;
            if (header && event.kind != ice40_event_kind::sync && ice40_is_warm_boot_op(event.op))
                return multi_image(event.command, static_cast<uint32_t>(event.offset));
            if (!header) {
                d.in_header = false;
                if (d.waiting) return d.waiting;
            } else if (d.waiting) {
                continue;
            }
        }
        maybe_error problem = decode_event(in, d.walker, event, d.block_at, map);
        if (problem && d.in_header) {
            d.waiting = std::move(problem);
            continue;
        }
        if (problem || event.kind == ice40_event_kind::wakeup) return problem;
    }
}

}  // namespace

bounded_map_result map_stream_within(const uint8_t* data, std::size_t bound, std::size_t size) {
    bounded_map_result result;
    map_result& within = result.within;
    if (is_text_bitstream(data, bound)) {
        within.error = stream_error{
            "the text form of a bitstream (.asc), not the binary one: run icepack first (icepack top.asc "
            "top.bin)",
            {}};
        return result;
    }
    const auto in = irw_open_memory(data, bound);
    decoding d;
    d.walker = ice40_walk(*in);
    decode_mark at;
    mark(at, d, *in, within.map);
    within.error = decode(*in, within.map, d, bound < size ? &at : nullptr);
    if (!within.error) {
        within.map.bram_positions = gather_positions(within.map.bram_blocks, data);
        return result;
    }
    // A decode that stopped short of the bound read nothing the bytes behind
    // it could change; one that reached it goes on into them from the event
    // that did, as the decode of all size bytes would have.
    if (bound == size || in->offset < bound || is_text_bitstream(data, size)) return result;
    stream_map run_on = within.map;
    run_on.bram_blocks.resize(at.blocks);
    run_on.crc_resets.resize(at.resets);
    run_on.crc_values.resize(at.values);
    // The same bytes, all of them, read on from where the mark stood.
    const auto all = irw_open_memory(data, size);
    all->offset = at.offset;
    all->crc = at.crc;
    at.state.walker.in = all.get();
    if (!decode(*all, run_on, at.state)) result.runs_on_to = run_on.end;
    return result;
}

map_result map_stream(const uint8_t* data, std::size_t size) {
    return map_stream_within(data, size, size).within;
}

map_result map_stream(const std::vector<uint8_t>& stream) { return map_stream(stream.data(), stream.size()); }

std::vector<bram_position> gather_positions(const std::vector<bram_block>& blocks, const uint8_t* stream) {
    // A block writes columns 0 to columns - 1 of its bank, so a bank's
    // positions are its columns up to the most any of its blocks writes: one
    // tally each, in order of bank, then column. A stream has a few banks.
    struct bank_columns {
        uint32_t bank;
        uint32_t columns;
        std::size_t first = 0;  // its column 0's tally
    };
    std::vector<bank_columns> banks;
    for (const bram_block& block : blocks) {
        auto at = std::lower_bound(banks.begin(), banks.end(), block.bank,
                                   [](const bank_columns& b, uint32_t bank) { return b.bank < bank; });
        if (at == banks.end() || at->bank != block.bank) at = banks.insert(at, {block.bank, 0});
        at->columns = std::max(at->columns, block.columns);
    }
    std::size_t positions = 0;
    for (bank_columns& b : banks) {
        b.first = positions;
        positions += b.columns;
    }
    auto first_of = [&](uint32_t bank) {
        return std::lower_bound(banks.begin(), banks.end(), bank,
                                [](const bank_columns& b, uint32_t value) { return b.bank < value; })
            ->first;
    };
    // First each position's words are counted, which costs a few bytes per
    // position whatever the blocks announce: only one written 256 times, each
    // time within rows 0 to 255, can be whole, and only such a one is given
    // its rows (512 bytes and a run a block, for at least 512 bytes of the
    // stream).
    struct tally {
        uint64_t words = 0;
        uint32_t blocks = 0;   // that wrote it: its runs
        bool spoiled = false;  // a row past 255
        int32_t index = -1;    // in the positions gathered
    };
    std::vector<tally> tallies(positions);
    for (const bram_block& block : blocks) {
        const bool within = block.physical_row + block.rows <= bram_rows;
        tally* t = &tallies[first_of(block.bank)];
        for (uint32_t c = 0; c < block.columns; ++c) {
            t[c].words += block.rows;
            ++t[c].blocks;
            t[c].spoiled = t[c].spoiled || !within;
        }
    }
    std::size_t whole = 0;
    for (tally& t : tallies)
        if (!t.spoiled && t.words == bram_rows) t.index = static_cast<int32_t>(whole++);
    std::vector<bram_position> gathered(whole);
    for (const bank_columns& b : banks)
        for (uint32_t c = 0; c < b.columns; ++c)
            if (const tally& t = tallies[b.first + c]; t.index >= 0) {
                bram_position& p = gathered[static_cast<std::size_t>(t.index)];
                p.bank = b.bank;
                p.column = c;
                if (t.blocks > p.runs.in_place.size()) p.runs.spilled.reserve(t.blocks);
            }
    // Then the words go straight into their rows. 256 words within rows 0 to
    // 255 fill every row unless one is written twice.
    std::vector<std::bitset<bram_rows>> seen(whole);
    std::vector<bool> twice(whole);
    for (const bram_block& block : blocks) {
        const tally* t = &tallies[first_of(block.bank)];
        // The block's rows, as a set of physical rows.
        std::bitset<bram_rows> rows_of_block;
        bool rows_known = false;
        const uint32_t step = 2 * block.columns;
        const auto first = static_cast<uint32_t>(block.physical_row);
        for (uint32_t c = 0; c < block.columns; ++c) {
            if (t[c].index < 0) continue;
            const auto i = static_cast<std::size_t>(t[c].index);
            if (!rows_known) {
                rows_of_block.set();
                rows_of_block >>= bram_rows - block.rows;
                rows_of_block <<= first;
                rows_known = true;
            }
            if ((seen[i] & rows_of_block).any()) twice[i] = true;
            seen[i] |= rows_of_block;
            uint16_t* value = gathered[i].value.data() + first;
            const uint32_t start = block.at + 2 * c;
            add_run(gathered[i], {start, step, static_cast<uint16_t>(first), static_cast<uint16_t>(block.rows)});
            uint32_t at = start;
#pragma GCC unroll 8
            for (uint32_t n = 0; n < block.rows; ++n, at += step) value[n] = load_row_word(stream + at);
        }
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < gathered.size(); ++i)
        if (!twice[i]) {
            if (kept != i) gathered[kept] = std::move(gathered[i]);
            ++kept;
        }
    gathered.resize(kept);
    return gathered;
}

std::string bram_name(uint32_t bank, uint32_t column) {
    return "bank " + std::to_string(bank) + " column " + std::to_string(column);
}

std::span<const bram_run> runs_of(const bram_position& p) {
    const bram_runs& runs = p.runs;
    if (runs.count <= runs.in_place.size()) return {runs.in_place.data(), runs.count};
    return runs.spilled;
}

std::span<bram_run> runs_of(bram_position& p) {
    bram_runs& runs = p.runs;
    if (runs.count <= runs.in_place.size()) return {runs.in_place.data(), runs.count};
    return runs.spilled;
}

void add_run(bram_position& p, const bram_run& run) {
    bram_runs& runs = p.runs;
    if (runs.count < runs.in_place.size()) {
        runs.in_place[runs.count++] = run;
        return;
    }
    if (runs.count == runs.in_place.size()) runs.spilled.assign(runs.in_place.begin(), runs.in_place.end());
    runs.spilled.push_back(run);
    ++runs.count;
}

uint32_t row_offset(const bram_position& p, uint32_t row) {
    for (const bram_run& run : runs_of(p))
        if (row >= run.first && row - run.first < run.count) return run.at + (row - run.first) * run.step;
    return UINT32_MAX;
}

std::array<uint16_t, bram_rows> rows_in(const bram_position& p, const uint8_t* stream) {
    std::array<uint16_t, bram_rows> rows{};
    for_each_row(p, [&](uint32_t row, uint32_t at) {
        rows[row] = load_row_word(stream + at);
    });
    return rows;
}

void write_rows(const bram_position& p, const std::array<uint16_t, bram_rows>& rows, uint8_t* stream) {
    for_each_row(p, [&](uint32_t row, uint32_t at) {
        store_row_word(stream + at, rows[row]);
    });
}

const std::vector<bram_position>& bram_candidates(const stream_map& map) { return map.bram_positions; }
