// Finding the fill image's ROM among candidate BRAM positions, writing a new
// image over every copy, and recomputing the CRC check values on the way out.
#include <gtest/gtest.h>

#include <cstdio>

#include "harness.h"
#include "swap.h"

namespace {

bram_position position_of(uint32_t bank, uint32_t column, const rom_slice& value) {
    bram_position p{bank, column, value, {}};
    // Row r's word at byte 2 * (256 * (16 * bank + column) + r) of a stream.
    for (uint32_t r = 0; r < 256; ++r) p.offset[r] = 2 * (256 * (16 * bank + column) + r);
    return p;
}

// One position for each slice of the arrangement but those left out.
std::vector<bram_position> positions_for(rom_arrangement arrangement, uint32_t bank,
                                         const std::vector<uint32_t>& left_out = {}) {
    const auto slices = rom_slices(fill_rom_words(), arrangement);
    std::vector<bram_position> positions;
    for (uint32_t m = 0; m < slice_count; ++m)
        if (std::find(left_out.begin(), left_out.end(), m) == left_out.end())
            positions.push_back(position_of(bank, 15 - m, slices[m]));
    return positions;
}

std::vector<bram_position> joined(std::vector<bram_position> a, const std::vector<bram_position>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(LocateRom, KeepsTheFirstArrangementWithACopy) {
    struct locate_case {
        const char* name;
        std::vector<bram_position> candidates;
        rom_arrangement arrangement;
        std::size_t copies;  // of every slice
    };
    const auto current = positions_for(rom_arrangement::current, 0);
    const auto legacy = positions_for(rom_arrangement::legacy, 1);
    rom_slice other{};
    other.fill(0x5A5A);
    const std::vector<locate_case> cases{
        {"current", current, rom_arrangement::current, 1},
        {"legacy", legacy, rom_arrangement::legacy, 1},
        {"current beside other data", joined(current, {position_of(2, 0, other)}), rom_arrangement::current,
         1},
        {"current beside legacy", joined(legacy, current), rom_arrangement::current, 1},
        {"two copies for two read ports", joined(current, positions_for(rom_arrangement::current, 2)),
         rom_arrangement::current, 2},
    };
    for (const locate_case& c : cases) {
        SCOPED_TRACE(c.name);
        const locate_result result = locate_rom(c.candidates, fill_rom_words());
        ASSERT_TRUE(result.found) << result.problem;
        EXPECT_EQ(result.location.arrangement, c.arrangement);
        for (uint32_t m = 0; m < slice_count; ++m) {
            ASSERT_EQ(result.location.copies[m].size(), c.copies) << m;
            EXPECT_EQ(result.location.copies[m][0].column, 15 - m);
        }
    }
}

TEST(LocateRom, RefusesMissingOrUnevenSlices) {
    struct refusal {
        const char* name;
        std::vector<bram_position> candidates;
        std::string problem;
    };
    const auto current = positions_for(rom_arrangement::current, 0);
    // One row off in slice 5: a position that matches in only part of its
    // rows is not a copy.
    auto one_row_off = current;
    one_row_off[5].value[200] ^= 0x0100;
    const std::vector<refusal> cases{
        {"no BRAM position", {}, "no copy of the fill image's ROM in the BRAM data, in either arrangement"},
        {"slices 3 and 7 missing, though legacy is whole",
         joined(positions_for(rom_arrangement::current, 0, {3, 7}),
                positions_for(rom_arrangement::legacy, 1)),
         "ROM incomplete in the current arrangement: slices 3, 7 not found"},
        {"one slice missing", positions_for(rom_arrangement::legacy, 0, {15}),
         "ROM incomplete in the legacy arrangement: slice 15 not found"},
        {"a slice with one row off", one_row_off,
         "ROM incomplete in the current arrangement: slice 5 not found"},
        {"slice 0 twice", joined(current, {position_of(3, 0, current[0].value)}),
         "ROM copies uneven in the current arrangement: 2 copies of slice 0; 1 copy of slices 1, 2, 3, 4, "
         "5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const locate_result result = locate_rom(c.candidates, fill_rom_words());
        EXPECT_FALSE(result.found);
        EXPECT_EQ(result.problem, c.problem);
    }
}

TEST(PatchRom, WritesTheNewSlicesOverEveryCopy) {
    rom_words rom{};
    for (uint32_t a = 0; a < rom_word_count; ++a) rom[a] = a * 0x9E3779B9u;
    for (const rom_arrangement arrangement : rom_arrangements) {
        SCOPED_TRACE(arrangement_name(arrangement));
        const auto candidates = joined(positions_for(arrangement, 0), positions_for(arrangement, 1));
        const locate_result located = locate_rom(candidates, fill_rom_words());
        ASSERT_TRUE(located.found);
        const bytes before(2 * 256 * 32 + 7, 0xEE);
        bytes stream = before;
        const patch_count count = patch_rom(located.location, rom, stream);

        bytes expected = before;
        const auto slices = rom_slices(rom, arrangement);
        uint32_t changed = 0;
        for (const bram_position& p : candidates) {
            const uint32_t m = 15 - p.column;
            for (uint32_t r = 0; r < 256; ++r) {
                expected[p.offset[r]] = static_cast<uint8_t>(slices[m][r] >> 8);
                expected[p.offset[r] + 1] = static_cast<uint8_t>(slices[m][r]);
                changed += slices[m][r] != p.value[r];
            }
        }
        EXPECT_EQ(stream, expected);
        EXPECT_EQ(count.total, 2 * 4096u);
        EXPECT_EQ(count.changed, changed);

        bytes again = before;
        EXPECT_EQ(patch_rom(located.location, fill_rom_words(), again).changed, 0u);
    }
}

TEST(WriteStream, RecomputesEachCheckFromThePrecedingReset) {
    // Stored values zeroed; after wakeup a byte pattern that looks like a
    // check is copied as it is.
    const bytes stream{0xFF, 0x00, 0x00, 0xFF, 0x7E, 0xAA,
                       0x99, 0x7E, 0x22, 0x00, 0x00,  // 8: before any reset, from a register of 0
                       0x01, 0x05,                    // 11
                       0x11, 0x01,                    // 13
                       0x22, 0x00, 0x00,              // 15
                       0x01, 0x05,                    // 18
                       0x51, 0x00,                    // 20
                       0x22, 0xA1, 0x42,              // 22: already right
                       0x01, 0x06,                    // 25
                       0x00, 0x22, 0x00, 0x00};
    stream_map map;
    map.crc_resets = {13, 20};
    map.crc_values = {9, 16, 23};
    map.end = 27;
    bytes expected = stream;
    expected[9] = 0x41, expected[10] = 0xAF;
    expected[16] = 0x8F, expected[17] = 0xDE;

    char* buffer = nullptr;
    std::size_t size = 0;
    crc_count count;
    {
        const auto out = irw_adopt(open_memstream(&buffer, &size));
        count = write_stream(stream, map, *out);
        ASSERT_TRUE(irw_flush(*out));
    }
    const bytes written(buffer, buffer + size);
    std::free(buffer);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(count.rewritten, 3u);
    EXPECT_EQ(count.changed, 2u);
}

}  // namespace
