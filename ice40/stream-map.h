// Strict decode of an iCE40 configuration stream held in memory: every BRAM
// data block with where it writes, the positions (bank, column) written in
// every row of a block RAM with each row's word and where the blocks that
// wrote them put them, and where the CRC resets and stored check values sit.
// Words are 16 bits, most significant byte first; offsets are 32-bit, from
// the file's first byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device.h"
#include "stream-error.h"

// A BRAM data block: `rows` rows of `columns` words from byte `at` on; word
// c of row n is column c of bank `bank` at physical row physical_row + n
// (block offset + row within the block).
struct bram_block {
    uint32_t bank = 0;
    uint32_t columns = 0;
    uint32_t rows = 0;
    uint64_t physical_row = 0;
    uint32_t at = 0;
    // The CRC register in front of the block's first word, for a writer that
    // resumes there; known only once the stream has reset the register,
    // since a warm boot image's decode starts afresh where the file does not.
    uint16_t crc = 0;
    bool crc_known = false;
};

// The rows of a position that one block wrote: its column's word in each of
// the block's rows, `count` physical rows from `first` on, `step` bytes apart
// (two for each of the block's columns) from byte `at` on.
struct bram_run {
    uint32_t at = 0;
    uint32_t step = 0;
    uint16_t first = 0;
    uint16_t count = 0;
    friend bool operator==(const bram_run&, const bram_run&) = default;
};

// A position's runs, covering rows 0 to 255 once, in stream order: each
// row's word lies past those before it. icepack writes a bank in two blocks
// of 128 rows, so up to two are kept in place, with no allocation; a crafted
// stream may take up to 256 blocks of one row, and past two all of them are
// kept in `spilled`.
struct bram_runs {
    std::array<bram_run, 2> in_place{};
    uint32_t count = 0;
    std::vector<bram_run> spilled;
};

// A BRAM position that some blocks wrote in every physical row 0 to 255, each
// exactly once: the only kind that can hold a whole ROM slice. Where each row
// lies follows from the block that wrote it, so the position keeps one run a
// block.
struct bram_position {
    uint32_t bank = 0;
    uint32_t column = 0;
    std::array<uint16_t, bram_rows> value{};  // by physical row
    bram_runs runs;
};

// "bank 1 column 3": a block RAM as messages and reports name it.
[[nodiscard]] std::string bram_name(uint32_t bank, uint32_t column);
[[nodiscard]] inline std::string bram_name(const bram_position& p) { return bram_name(p.bank, p.column); }

// The runs of p, in stream order; the next one added after them.
[[nodiscard]] std::span<const bram_run> runs_of(const bram_position& p);
[[nodiscard]] std::span<bram_run> runs_of(bram_position& p);
void add_run(bram_position& p, const bram_run& run);

// Calls visit(row, at) for every row of p, `at` being the byte offset of its
// word, in stream order.
template <typename Visit>
void for_each_row(const bram_position& p, Visit&& visit) {
    for (const bram_run& run : runs_of(p)) {
        uint32_t at = run.at;
        const uint32_t end = uint32_t{run.first} + run.count;
        for (uint32_t row = run.first; row < end; ++row, at += run.step) visit(row, at);
    }
}

// The byte offset of one row's word, looked for among the runs.
[[nodiscard]] uint32_t row_offset(const bram_position& p, uint32_t row);

// The position's rows as stream holds them now (it may have been patched
// since the decode), and rows written back into stream at the same places.
[[nodiscard]] std::array<uint16_t, bram_rows> rows_in(const bram_position& p, const uint8_t* stream);
void write_rows(const bram_position& p, const std::array<uint16_t, bram_rows>& rows, uint8_t* stream);

struct stream_map {
    std::vector<bram_block> bram_blocks;        // in stream order
    std::vector<bram_position> bram_positions;  // the whole ones, in order of bank, then column
    std::vector<uint32_t> crc_resets;           // offset just past each CRC reset command
    std::vector<uint32_t> crc_values;           // offset of each check's two stored bytes
    uint32_t end = 0;                           // offset just past the wakeup command
};

struct map_result {
    stream_map map;
    std::optional<stream_error> error;  // the first irregularity, at its byte offset
};

// Decodes a whole stream held in memory, through a tracked memory stream, up
// to its wakeup command, verifying every stored CRC. It stops at the first
// irregularity: a missing synchronisation word, a truncated stream, an
// unknown command or control value, a bad trailer, a CRC check without
// exactly two stored bytes or with a wrong value, a BRAM width that is not
// whole words, or the commands of a multi-image (warm boot) file. The size
// bytes at data are read in place; offsets count from data.
[[nodiscard]] map_result map_stream(const uint8_t* data, std::size_t size);
[[nodiscard]] map_result map_stream(const std::vector<uint8_t>& stream);

struct bounded_map_result {
    map_result within;  // map_stream(data, bound)
    // When that failed and map_stream(data, size) decodes: the end of its map.
    std::optional<uint32_t> runs_on_to;
};

// A stream whose first bound of size bytes are its own, with more behind
// them (the next image of a warm boot file): decoded within the bound, and,
// where that fails at the bound, whether it would have decoded with the
// bytes behind (it overlaps what follows), told by taking the decode up from
// the event that reached the bound, not by a second decode from the start.
[[nodiscard]] bounded_map_result map_stream_within(const uint8_t* data, std::size_t bound, std::size_t size);

// The positions the blocks of stream write in every physical row 0 to 255,
// each exactly once, gathered straight into their row arrays; a position
// with fewer or more words than that is never given rows.
[[nodiscard]] std::vector<bram_position> gather_positions(const std::vector<bram_block>& blocks,
                                                          const uint8_t* stream);

// The candidate positions, in order of bank, then column.
[[nodiscard]] const std::vector<bram_position>& bram_candidates(const stream_map& map);
