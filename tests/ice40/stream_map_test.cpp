// romswap's strict decode: where each BRAM word of a stream belongs, which
// positions can hold a ROM slice, and every irregularity it refuses, with
// the byte offset it names.
#include <gtest/gtest.h>

#include <initializer_list>

#include "harness.h"
#include "irw.h"
#include "stream-map.h"

namespace {

// Four bytes of the packer's comment frame, then the synchronisation word:
// the first command stands at byte 8.
bytes stream_of(std::initializer_list<uint8_t> commands) {
    bytes stream{0xFF, 0x00, 0x00, 0xFF, 0x7E, 0xAA, 0x99, 0x7E};
    for (const uint8_t b : commands) stream.push_back(b);
    return stream;
}

TEST(MapStream, FilesEachBramWordUnderItsPositionAndRow) {
    // Bank 1, width 32 (two columns), height 2, offset 5; the CRC check
    // covers 0x11 ... 0x22 after the reset, and its value is 0x1EB3.
    const bytes stream = stream_of({0x51, 0x00,              // 8: frequency range
                                    0x01, 0x05,              // 10: CRC reset
                                    0x11, 0x01,              // 12: bank 1
                                    0x62, 0x00, 0x1F,        // 14: width 32
                                    0x72, 0x00, 0x02,        // 17: height 2
                                    0x82, 0x00, 0x05,        // 20: offset 5
                                    0x01, 0x03,              // 23: BRAM data
                                    0xA1, 0xA2, 0xB1, 0xB2,  // 25: row 0
                                    0xC1, 0xC2, 0xD1, 0xD2,  // 29: row 1
                                    0x00, 0x00,              // 33: trailer
                                    0x22, 0x1E, 0xB3,        // 35: CRC check
                                    0x01, 0x06,              // 38: wakeup
                                    0x00});
    const map_result result = map_stream(stream);
    ASSERT_EQ(error_text(result.error), "");
    // The register in front of the block's first word: 0xFFFF from the reset
    // at byte 12, then the eleven bytes from 12 to 24.
    const uint16_t crc = crc16_feed(0xFFFF, stream.data() + 12, 13);
    const std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint64_t, uint32_t, uint16_t, bool>> expected{
        {1, 2, 2, 5, 25, crc, true}};
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint64_t, uint32_t, uint16_t, bool>> filed;
    for (const bram_block& b : result.map.bram_blocks)
        filed.emplace_back(b.bank, b.columns, b.rows, b.physical_row, b.at, b.crc, b.crc_known);
    EXPECT_EQ(filed, expected);
    // Two rows are no whole block RAM.
    EXPECT_TRUE(result.map.bram_positions.empty());
    EXPECT_EQ(result.map.crc_resets, std::vector<uint32_t>{12});
    EXPECT_EQ(result.map.crc_values, std::vector<uint32_t>{36});
    EXPECT_EQ(result.map.end, 40u);
}

TEST(MapStream, FindsTheSynchronisationWordAfterAPartialMatch) {
    const map_result result = map_stream({0x7E, 0x7E, 0xAA, 0x99, 0x7E, 0x01, 0x06});
    EXPECT_EQ(error_text(result.error), "");
    EXPECT_EQ(result.map.end, 7u);
}

TEST(MapStream, RefusesEveryIrregularity) {
    struct refusal {
        const char* name;
        bytes stream;
        std::string error;
    };
    // How each kind of refusal ends: what to do about it.
    const std::string not_a_bitstream = ": not an iCE40 bitstream (are TOP and ROM the other way round?)";
    const std::string cut_short = "; the file is cut short: copy or build it again";
    const std::string damaged = ": the file is damaged or not from icepack; build it again";
    const std::string no_entry_table =
        ", but no entry table as icemulti writes it at the start: the file is damaged; make it again with "
        "icemulti";
    const std::vector<refusal> cases{
        {"an empty file", {}, "no synchronisation word 0x7eaa997e up to the end at byte 0" + not_a_bitstream},
        {"no synchronisation word",
         {0xFF, 0x00, 0x7E, 0xAA, 0x99},
         "no synchronisation word 0x7eaa997e up to the end at byte 5" + not_a_bitstream},
        {"no wakeup command", stream_of({0x01, 0x05}),
         "truncated stream: it ends at byte 10 before the wakeup command" + cut_short},
        {"a cut payload", stream_of({0x62, 0x00}),
         "truncated stream: it ends at byte 10 inside the command at byte 8" + cut_short},
        {"a cut BRAM block", stream_of({0x62, 0x00, 0x0F, 0x72, 0x00, 0x02, 0x01, 0x03, 0xAA}),
         "truncated stream: it ends at byte 17 inside the BRAM data block announced at byte 14" + cut_short},
        {"a cut CRAM block", stream_of({0x62, 0x00, 0x07, 0x72, 0x00, 0x02, 0x01, 0x01, 0xAA}),
         "truncated stream: it ends at byte 17 inside the CRAM data block announced at byte 14" + cut_short},
        {"a cut trailer", stream_of({0x62, 0x00, 0x0F, 0x72, 0x00, 0x01, 0x01, 0x03, 0xAA, 0xBB, 0x00}),
         "truncated stream: it ends at byte 19 in the trailer of the BRAM data block announced at byte 14" +
             cut_short},
        {"a block too large for any file", stream_of({0x62, 0xFF, 0xFF, 0x72, 0xFF, 0xFF, 0x01, 0x01}),
         "truncated stream: it ends at byte 16 inside the CRAM data block announced at byte 14" + cut_short},
        {"an unknown opcode", stream_of({0x31, 0x05}),
         "unknown command 0x31 with payload 0x05 at byte 8" + damaged},
        {"an unknown opcode without payload", stream_of({0xA0}), "unknown command 0xa0 at byte 8" + damaged},
        {"an unknown control payload", stream_of({0x01, 0x07}),
         "unknown command 0x01 with payload 0x07 at byte 8" + damaged},
        {"an unknown frequency range", stream_of({0x51, 0x03}),
         "unknown frequency range in command 0x51 with payload 0x03 at byte 8" + damaged},
        {"unknown feature flags", stream_of({0x92, 0x00, 0x02}),
         "unknown feature flags in command 0x92 with payload 0x0002 at byte 8" + damaged},
        {"a BRAM trailer that is not zero",
         stream_of({0x62, 0x00, 0x0F, 0x72, 0x00, 0x01, 0x01, 0x03, 0xAA, 0xBB, 0x00, 0x01}),
         "BRAM data trailer 0x00 0x01 at byte 18, expected 0x00 0x00" + damaged},
        {"a CRAM trailer that is not zero",
         stream_of({0x62, 0x00, 0x07, 0x72, 0x00, 0x01, 0x01, 0x01, 0xAA, 0x80, 0x00}),
         "CRAM data trailer 0x80 0x00 at byte 17, expected 0x00 0x00" + damaged},
        {"a BRAM width of part of a word", stream_of({0x62, 0x00, 0x77, 0x72, 0x00, 0x01, 0x01, 0x03}),
         "BRAM data width 120 at byte 14 is not a whole number of 16-bit words" + damaged},
        {"a CRC check with three stored bytes", stream_of({0x01, 0x05, 0x23, 0x00, 0x12, 0x34}),
         "CRC check with 3 stored bytes at byte 10, expected 2" + damaged},
        {"a CRC check with no stored byte", stream_of({0x01, 0x05, 0x20}),
         "CRC check with 0 stored bytes at byte 10, expected 2" + damaged},
        {"a wrong stored CRC", stream_of({0x01, 0x05, 0x22, 0x12, 0x34}),
         "stored CRC 0x1234 at byte 10 does not verify" + damaged},
        // The header image of a multi-image file sets its boot mode with a
        // flag value no single image uses, then a boot address and a reboot.
        {"a multi-image header",
         {0x7E, 0xAA, 0x99, 0x7E, 0x92, 0x00, 0x10, 0x44, 0x03, 0x00, 0x01, 0x00, 0x82, 0x00, 0x00, 0x01,
          0x08, 0x00, 0x00},
         "a command of a multi-image (warm boot) file, command 0x44 with payload 0x03000100 at byte 7" +
             no_entry_table},
        {"a reboot command", stream_of({0x51, 0x00, 0x01, 0x08}),
         "a command of a multi-image (warm boot) file, command 0x01 with payload 0x08 at byte 10" +
             no_entry_table},
        {"a boot address after the header", stream_of({0x01, 0x05, 0x44, 0x03, 0x00, 0x00, 0x00}),
         "a command of a multi-image (warm boot) file, command 0x44 with payload 0x03000000 at byte 10" +
             no_entry_table},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_text(map_stream(c.stream).error), c.error);
    }
}

// A stream with more bytes behind it, as a warm boot image has the next
// image: decoded within its bound exactly as the bytes cut there are, and,
// where that fails, told whether the decode would have gone on to a wakeup
// command in the bytes behind, as the decode of them all from the start says.
TEST(MapStreamWithin, DecodesWithinTheBoundAndTellsWhetherItRunsOnBeyond) {
    const bytes up5k = read_file(data_path("rom2048-up5k/top.bin"));  // its wakeup command ends at 104089
    const bytes blink = read_file(data_path("blink-up5k/top.bin"));
    auto joined = [](bytes first, std::size_t keep, const bytes& second) {
        first.resize(keep);
        first.insert(first.end(), second.begin(), second.end());
        return first;
    };
    bytes crc_error = up5k;
    crc_error[100000] ^= 0x01;
    struct bounded {
        const char* name;
        bytes data;
        std::size_t bound;
        std::optional<uint32_t> runs_on_to;
    };
    const std::vector<bounded> cases{
        {"a whole stream within", joined(up5k, up5k.size(), blink), up5k.size(), {}},
        {"the bound before the wakeup command", joined(up5k, up5k.size(), blink), 104088, 104089},
        {"the bound in the header", joined(up5k, up5k.size(), blink), 20, 104089},
        {"a stream cut short, another behind", joined(up5k, 100000, blink), 100000, {}},
        {"a header cut short, another behind", joined(up5k, 30, blink), 30, {}},
        {"an error in front of the bound", joined(crc_error, up5k.size(), blink), 104088, {}},
        // The bytes cut at the bound do not yet say ".comment".
        {"the text form", joined(bytes{'.', 'c', 'o', 'm', 'm', 'e', 'n', 't', '\n'}, 9, up5k), 4, {}},
    };
    auto expect_as_decoded = [](const bytes& data, std::size_t bound, const bounded_map_result& got) {
        const map_result cut = map_stream(data.data(), bound);
        ASSERT_EQ(error_text(got.within.error), error_text(cut.error));
        EXPECT_EQ(got.within.map.end, cut.map.end);
        EXPECT_EQ(got.within.map.bram_blocks.size(), cut.map.bram_blocks.size());
        EXPECT_EQ(got.within.map.bram_positions.size(), cut.map.bram_positions.size());
        EXPECT_EQ(got.within.map.crc_values, cut.map.crc_values);
        std::optional<uint32_t> runs_on;
        if (const map_result all = map_stream(data); cut.error && !all.error) runs_on = all.map.end;
        EXPECT_EQ(got.runs_on_to, runs_on);
    };
    for (const bounded& c : cases) {
        SCOPED_TRACE(c.name);
        const bounded_map_result got = map_stream_within(c.data.data(), c.bound, c.data.size());
        EXPECT_EQ(got.runs_on_to, c.runs_on_to);
        expect_as_decoded(c.data, c.bound, got);
    }
    // Every bound through the header and around each block and check value:
    // each event of the decode is the one that meets the bound for some.
    const bytes data = joined(up5k, up5k.size(), blink);
    std::vector<std::size_t> bounds;
    for (std::size_t b = 0; b < 400; ++b) bounds.push_back(b);
    const map_result mapped = map_stream(up5k);
    std::vector<std::size_t> places{mapped.map.end};
    for (const bram_block& block : mapped.map.bram_blocks) {
        places.push_back(block.at);
        places.push_back(block.at + 2 * block.columns * block.rows);
    }
    places.insert(places.end(), mapped.map.crc_resets.begin(), mapped.map.crc_resets.end());
    places.insert(places.end(), mapped.map.crc_values.begin(), mapped.map.crc_values.end());
    for (const std::size_t at : places)
        for (std::size_t b = at - 4; b <= at + 4; ++b) bounds.push_back(b);
    for (const std::size_t bound : bounds) {
        SCOPED_TRACE(bound);
        expect_as_decoded(data, bound, map_stream_within(data.data(), bound, data.size()));
    }
}

// Only a position written in every physical row 0 to 255, each once, can
// hold a whole slice.
TEST(BramCandidates, TakeOnlyPositionsWithEveryRowOnce) {
    struct rows_case {
        const char* name;
        std::vector<uint64_t> rows;  // in stream order
        bool candidate;
    };
    std::vector<uint64_t> all(256);
    for (uint64_t r = 0; r < 256; ++r) all[r] = r;
    std::vector<uint64_t> halves_swapped(all.begin() + 128, all.end());
    halves_swapped.insert(halves_swapped.end(), all.begin(), all.begin() + 128);
    std::vector<uint64_t> one_missing(all.begin(), all.end() - 1);
    std::vector<uint64_t> one_twice = all;
    one_twice.push_back(10);
    std::vector<uint64_t> one_beyond = all;
    one_beyond.push_back(256);
    std::vector<uint64_t> shifted(all.begin() + 1, all.end());
    shifted.push_back(256);
    const std::vector<rows_case> cases{
        {"rows 0 to 255", all, true},
        {"the upper block first", halves_swapped, true},
        {"row 255 missing", one_missing, false},
        {"row 10 written twice", one_twice, false},
        {"a row beyond 255", one_beyond, false},
        {"rows 1 to 256", shifted, false},
    };
    for (const rows_case& c : cases) {
        SCOPED_TRACE(c.name);
        // One row a block, four columns wide: bank 2 column 3 in the rows of
        // the case (and columns 0 to 2 beside it), and a block of 256 rows
        // in bank 3, always whole, which must not be disturbed.
        std::vector<bram_block> blocks;
        bytes stream(8000);
        for (uint32_t i = 0; i < c.rows.size(); ++i) {
            const uint32_t at = 1000 + 10 * i;
            blocks.push_back({2, 4, 1, c.rows[i], at - 6, 0, false});
            stream[at] = static_cast<uint8_t>(c.rows[i] * 3 >> 8);
            stream[at + 1] = static_cast<uint8_t>(c.rows[i] * 3);
        }
        blocks.push_back({3, 1, 256, 0, 6000, 0, false});
        const std::vector<bram_position> candidates = gather_positions(blocks, stream.data());
        ASSERT_EQ(candidates.size(), c.candidate ? 5u : 1u);
        EXPECT_EQ(candidates.back().bank, 3u);
        EXPECT_EQ(row_offset(candidates.back(), 255), 6000u + 2 * 255);
        if (!c.candidate) continue;
        const bram_position& p = candidates[3];
        EXPECT_EQ(p.bank, 2u);
        EXPECT_EQ(p.column, 3u);
        for (uint32_t r = 0; r < 256; ++r) {
            ASSERT_EQ(p.value[r], static_cast<uint16_t>(r * 3)) << r;
            // The word of row r is the one the stream wrote for row r.
            const auto written = std::find(c.rows.begin(), c.rows.end(), r) - c.rows.begin();
            ASSERT_EQ(row_offset(p, r), 1000 + 10 * written) << r;
        }
    }
}

// A position keeps one run a block that wrote it, not an offset a row: in a
// stream whose rows come from blocks of every length from 1 row on, in no
// order, each row's word is found where its block put it, block b holding
// physical rows p to p + rows - 1 putting row r of column c at
// b.at + ((r - p) * b.columns + c) * 2.
TEST(BramCandidates, FindEachRowWhereItsBlockPutIt) {
    // Rows 0 to 255 in blocks of 1, 2, 3, ... rows, the last one shorter,
    // taken from the end of the list and the front in turn.
    std::vector<std::pair<uint32_t, uint32_t>> spans;  // first row, rows
    for (uint32_t first = 0, rows = 1; first < 256; first += rows, ++rows)
        spans.push_back({first, std::min(rows, 256 - first)});
    std::vector<std::pair<uint32_t, uint32_t>> order;
    for (std::size_t front = 0, back = spans.size(); front < back;) {
        order.push_back(spans[--back]);
        if (front < back) order.push_back(spans[front++]);
    }
    const uint32_t columns = 3;
    std::vector<bram_block> blocks;
    bytes stream(20000);
    uint32_t at = 100;
    for (const auto& [first, rows] : order) {
        blocks.push_back({5, columns, rows, first, at, 0, false});
        for (uint32_t n = 0; n < rows * columns; ++n) {
            // Word n of the block: row first + n / columns, column n % columns.
            const uint32_t value = (first + n / columns) << 4 | n % columns;
            stream[at + 2 * n] = static_cast<uint8_t>(value >> 8);
            stream[at + 2 * n + 1] = static_cast<uint8_t>(value);
        }
        at += 2 * rows * columns + 3;  // commands between the blocks
    }
    const std::vector<bram_position> candidates = gather_positions(blocks, stream.data());
    ASSERT_EQ(candidates.size(), columns);
    for (uint32_t c = 0; c < columns; ++c) {
        SCOPED_TRACE("column " + std::to_string(c));
        const bram_position& p = candidates[c];
        EXPECT_EQ(runs_of(p).size(), blocks.size());
        for (const bram_block& b : blocks)
            for (uint32_t r = static_cast<uint32_t>(b.physical_row); r < b.physical_row + b.rows; ++r) {
                ASSERT_EQ(row_offset(p, r), b.at + ((r - b.physical_row) * b.columns + c) * 2) << r;
                ASSERT_EQ(p.value[r], r << 4 | c) << r;
            }
        // Every row once, in stream order, and read back from the stream
        // as the decode read it.
        std::vector<uint32_t> seen;
        uint32_t previous = 0;
        for_each_row(p, [&](uint32_t row, uint32_t offset) {
            seen.push_back(row);
            EXPECT_GT(offset, previous);
            previous = offset;
        });
        std::sort(seen.begin(), seen.end());
        std::vector<uint32_t> all(256);
        for (uint32_t r = 0; r < 256; ++r) all[r] = r;
        EXPECT_EQ(seen, all);
        EXPECT_EQ(rows_in(p, stream.data()), p.value);
    }
}

}  // namespace
