// Finding a ROM's slices among candidate BRAM positions in the four port
// geometries, the refusals, and writing a new image over every copy.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <utility>
#include <vector>

#include "harness.h"
#include "ice40-positions.h"
#include "memory-streams.h"
#include "swap.h"

namespace {

bram_position position_of(uint32_t bank, uint32_t column, const bram_rows_16& rows) {
    bram_position p{bank, column, rows, {}};
    // Row r's word at byte 2 * (256 * (16 * bank + column) + r) of a stream.
    add_run(p, {2 * 256 * (16 * bank + column), 2, 0, 256});
    return p;
}

// The image's slices laid into block RAMs of port geometry k, 16 to a block
// RAM in order, in bank `bank` from column 0; slices left out stay zero.
std::vector<bram_position> positions_for(const std::vector<slice>& slices, uint32_t k, uint32_t bank,
                                         const std::vector<uint32_t>& left_out = {}) {
    std::vector<bram_position> positions;
    for (uint32_t first = 0; first < slices.size(); first += slices_per_bram) {
        bram_rows_16 rows{};
        for (uint32_t n = 0; n < slices_per_bram && first + n < slices.size(); ++n)
            if (std::find(left_out.begin(), left_out.end(), first + n) == left_out.end())
                write_slice(rows, k, n, slices[first + n]);
        positions.push_back(position_of(bank, first / slices_per_bram, rows));
    }
    return positions;
}

std::vector<bram_position> joined(std::vector<bram_position> a, const std::vector<bram_position>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const rom_geometry rom2048{2048, 32};
const rom_geometry rom1000{1000, 18};

TEST(LocateRom, FindsEveryCopyInEachPortGeometry) {
    struct locate_case {
        std::string name;
        rom_geometry g;
        std::vector<bram_position> candidates;
        uint32_t brams;
        uint32_t copies;
    };
    std::vector<locate_case> cases;
    for (uint32_t k = 0; k < port_geometries; ++k) {
        cases.push_back({port_geometry_name(k), rom2048, positions_for(fill_slices(rom2048, 1), k, 0), 16, 1});
        // 72 slices: the fifth block RAM holds 8 and stays zero elsewhere.
        cases.push_back(
            {"1000x18 " + port_geometry_name(k), rom1000, positions_for(fill_slices(rom1000, 1), k, 1), 5, 1});
    }
    bram_rows_16 other{};
    other.fill(0x5A5A);
    cases.push_back({"beside other data", rom2048,
                     joined(positions_for(fill_slices(rom2048, 1), 3, 0), {position_of(2, 0, other)}), 16, 1});
    cases.push_back(
        {"beside another seed's ROM", rom2048,
         joined(positions_for(fill_slices(rom2048, 2), 1, 1), positions_for(fill_slices(rom2048, 1), 2, 0)), 16,
         1});
    cases.push_back(
        {"two copies in two geometries", rom1000,
         joined(positions_for(fill_slices(rom1000, 1), 3, 0), positions_for(fill_slices(rom1000, 1), 0, 2)), 10,
         2});
    for (const locate_case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto from = fill_slices(c.g, 1);
        const locate_result result = locate_rom(c.candidates, from, c.g);
        ASSERT_TRUE(result.found) << result.problem;
        EXPECT_EQ(result.location.copies, c.copies);
        ASSERT_EQ(result.location.brams.size(), c.brams);
        uint32_t total = 0;
        for (const rom_bram& bram : result.location.brams) {
            for (const slice_copy& copy : bram.copies) {
                // positions_for puts slice 16b + n at lane n of column b.
                const bram_position& p = position_of(c.candidates, bram);
                EXPECT_EQ(copy.slice, 16 * p.column + copy.lane);
                EXPECT_EQ(bram_slice(p.value, bram.geometry, copy.lane), from[copy.slice]);
            }
            total += static_cast<uint32_t>(bram.copies.size());
        }
        EXPECT_EQ(total, c.copies * from.size());
    }
}

TEST(LocateRom, RefusesMissingUnevenOrAmbiguousSlices) {
    struct refusal {
        const char* name;
        std::vector<bram_position> candidates;
        std::string problem;
    };
    const auto fill = fill_slices(rom2048, 1);
    const auto current = positions_for(fill, 3, 0);
    // One bit off in one slice, which matches in all its other bits: row 200
    // bit 8 of column 5 is lane 14 (t 8, q 6), slice 94: data bit 11, chunk 6.
    auto one_bit_off = current;
    one_bit_off[5].value[200] ^= 0x0100;
    // Data bit 0 at addresses 0-255 in geometry 0 (row bit 0) and data bit
    // 31 at 1792-2047 in geometry 3 (rows 224-255, bits 8-15) of one block RAM.
    bram_rows_16 both{};
    write_slice(both, 0, 0, fill[0]);
    write_slice(both, 3, 15, fill[255]);
    const std::string hint =
        " (synthesis removes data bits the design never reads, and puts small ROMs into logic instead of "
        "block RAM): make the design use every bit of the ROM from block RAM, or give -g the width it keeps";
    const std::string none_found =
        " (synthesis puts small ROMs into logic instead of block RAM): check -g and -s, or --from; TOP must "
        "be built from the fill or image they name";
    const std::vector<refusal> cases{
        {"no BRAM position",
         {},
         "no block RAM holds any of the ROM's 256 slices, in any port geometry" + none_found},
        {"data bits 30-31 and part of 2 missing",
         positions_for(
             fill, 3, 0,
             {16, 17, 240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255}),
         "ROM incomplete: data bit 2 at addresses 0-511; data bits 30-31 at addresses 0-2047 not found in "
         "any "
         "block RAM" +
             hint},
        {"a slice one bit off", one_bit_off,
         "ROM incomplete: data bit 11 at addresses 1536-1791 not found in any block RAM" + hint},
        {"one block RAM twice", joined(current, {position_of(3, 0, current[6].value)}),
         "ROM copies uneven: 2 copies of data bits 12-13 at addresses 0-2047 (in bank 0 column 6, bank 3 "
         "column 0); 1 copy of data bits 0-11, 14-31 at addresses 0-2047: another memory holds some of the "
         "same slices"},
        {"one block RAM in two geometries", joined(current, {position_of(4, 2, both)}),
         "bank 4 column 2 holds the ROM both as 256 x 16 (data bit 0 at addresses 0-255) and as 2048 x 2 "
         "(data bit 31 at addresses 1792-2047); which one it is cannot be told: build the "
         "design from the fill of another seed"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const locate_result result = locate_rom(c.candidates, fill, rom2048);
        EXPECT_FALSE(result.found);
        EXPECT_EQ(result.problem, c.problem);
    }
}

// A design built with a larger fill of the same seed holds every slice of a
// smaller one; the rest of it is found and named.
TEST(LargerFill, IsFoundPastTheDepthAndAboveTheWidth) {
    struct larger_case {
        rom_geometry built;
        rom_geometry given;
        std::string problem;
    };
    const std::vector<larger_case> cases{
        {{1024, 32}, {1024, 32}, ""},
        {{1000, 18}, {1000, 18}, ""},
        {{1024, 32},
         {512, 32},
         "the design's ROM is larger than 512 x 32: block RAMs hold data bits 0-31 at addresses 512-767 of "
         "the "
         "same fill too; give its whole depth and width with -g"
         " (or, if that is another ROM built from the same seed, give each ROM its own seed and build the design again)"},
        {{1024, 32},
         {1024, 16},
         "the design's ROM is larger than 1024 x 16: block RAMs hold data bit 16 at addresses 0-255 of the "
         "same fill too; give its whole depth and width with -g"
         " (or, if that is another ROM built from the same seed, give each ROM its own seed and build the design again)"},
        {{1024, 32},
         {768, 30},
         "the design's ROM is larger than 768 x 30: block RAMs hold data bits 0-29 at addresses 768-1023; "
         "data bit 30 at addresses 0-255 of the same fill too; give its whole depth and width with -g"
         " (or, if that is another ROM built from the same seed, give each ROM its own seed and build the design again)"},
        {{512, 40}, {512, 40}, ""},
    };
    for (const larger_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.given.depth) + "x" + std::to_string(c.given.width));
        const auto origin = [&](uint32_t seed) {
            fill_origin fill{seed, 0};
            (void)fill_image(c.given, seed, &fill.chain_end);
            return fill;
        };
        const auto larger = [&](uint32_t seed) {
            return locate_rom(positions_for(fill_slices(c.built, 1), 2, 0), make_lookup({}, c.given, origin(seed)))
                .larger;
        };
        EXPECT_EQ(larger(1), c.problem);
        EXPECT_EQ(larger(2), "");
    }
}

TEST(AmbiguousSlices, NamesTwoEqualOrOneZeroAndNoneOfAFill) {
    for (const rom_geometry g : {rom2048, rom1000, rom_geometry{16384, 8}, rom_geometry{128, 64}}) {
        SCOPED_TRACE(std::to_string(g.depth) + "x" + std::to_string(g.width));
        EXPECT_EQ(ambiguous_slices(fill_slices(g, 1), g), "");
    }
    // Firmware in the first 1000 words: every data bit is zero beyond.
    std::vector<uint8_t> firmware = fill_image({1000, 32}, 1);
    firmware.resize(image_bytes(rom2048));
    EXPECT_EQ(
        ambiguous_slices(image_slices(firmware, rom2048), rom2048),
        "data bit 0 at addresses 1024-1279 and data bit 0 at addresses 1280-1535 hold the same 256 bits: "
        "a block RAM holding them could be either");
    // Two pairs: the one whose later slice comes first is named, by its first.
    std::vector<uint8_t> pairs = fill_image({256, 5}, 3);
    for (uint8_t& word : pairs)
        word = static_cast<uint8_t>((word & 0x07) | (word >> 1 & 1) << 3 | (word & 1) << 4);
    EXPECT_EQ(ambiguous_slices(image_slices(pairs, {256, 5}), {256, 5}),
              "data bit 1 at addresses 0-255 and data bit 3 at addresses 0-255 hold the same 256 bits: "
              "a block RAM holding them could be either");
    // One data bit zero at the last 256 addresses, all else a fill.
    std::vector<uint8_t> one_zero = fill_image(rom2048, 1);
    for (uint32_t a = 1792; a < 2048; ++a) one_zero[4 * a + 3] &= 0x7F;
    EXPECT_EQ(
        ambiguous_slices(image_slices(one_zero, rom2048), rom2048),
        "data bit 31 at addresses 1792-2047 is all zero, as is every unused part of a block RAM: where it "
        "sits cannot be told");
}

TEST(PatchRom, WritesTheNewSlicesOverEveryCopyAndLeavesTheRest) {
    const auto fill = fill_slices(rom1000, 1);
    const auto rom = fill_slices(rom1000, 99);
    for (uint32_t k = 0; k < port_geometries; ++k) {
        SCOPED_TRACE(port_geometry_name(k));
        auto candidates = joined(positions_for(fill, k, 0), positions_for(fill, 3 - k, 1));
        // The lanes the ROM leaves free in its last block RAM hold other data.
        auto other_data = [&](bram_rows_16& rows) {
            for (uint32_t n = 8; n < slices_per_bram; ++n)
                write_slice(rows, k, n, fill_slices({256, 1}, 7 + n)[0]);
        };
        other_data(candidates[4].value);
        const locate_result located = locate_rom(candidates, fill, rom1000);
        ASSERT_TRUE(located.found) << located.problem;
        // The stream holds the rows as decoded, and other bytes between.
        bytes before(2 * 256 * 32 + 7, 0xEE);
        for (const bram_position& p : candidates) write_rows(p, p.value, before.data());
        bytes stream = before;
        const patch_count count = patch_rom(located.location, candidates, rom, stream);

        bytes expected = before;
        uint32_t changed = 0;
        for (const auto& [bank, source] : {std::pair{0u, k}, std::pair{1u, 3 - k}}) {
            for (bram_position p : positions_for(rom, source, bank)) {
                const bram_position& old = candidates[bank * 5 + p.column];
                if (bank == 0 && p.column == 4) other_data(p.value);
                for (uint32_t r = 0; r < 256; ++r) {
                    expected[row_offset(p, r)] = static_cast<uint8_t>(p.value[r] >> 8);
                    expected[row_offset(p, r) + 1] = static_cast<uint8_t>(p.value[r]);
                    changed += p.value[r] != old.value[r];
                }
            }
        }
        EXPECT_EQ(stream, expected);
        EXPECT_EQ(count.total, 10 * 256u);
        EXPECT_EQ(count.changed, changed);

        bytes again = before;
        EXPECT_EQ(patch_rom(located.location, candidates, fill, again).changed, 0u);
    }
}

// Two ROMs of 256 x 8 in one block RAM of 256 x 16, lanes 0 to 7 and 8 to
// 15, its rows spread over two runs as icepack writes them: the second
// patch must take the rows as the first left them in the stream, not as
// decoded, or it puts the first ROM's old lanes back.
TEST(PatchRom, ASecondRomTakesTheRowsTheFirstWrote) {
    const rom_geometry g{256, 8};
    const auto a = fill_slices(g, 3);
    const auto b = fill_slices(g, 4);
    const auto new_a = fill_slices(g, 5);
    const auto new_b = fill_slices(g, 6);
    auto rows_of = [](const std::vector<slice>& low, const std::vector<slice>& high) {
        bram_rows_16 rows{};
        for (uint32_t n = 0; n < 8; ++n) {
            write_slice(rows, 0, n, low[n]);
            write_slice(rows, 0, 8 + n, high[n]);
        }
        return rows;
    };
    bram_position p{0, 1, rows_of(a, b), {}};
    add_run(p, {1000 + 2, 4, 128, 128});  // the upper rows first, two columns to a block row
    add_run(p, {3000 + 2, 4, 0, 128});
    const std::vector<bram_position> candidates{p};
    bytes stream(4000, 0xEE);
    write_rows(p, p.value, stream.data());
    rom_location in_low;
    rom_location in_high;
    in_low.brams = {{0, 0, {}}};
    in_high.brams = {{0, 0, {}}};
    for (uint32_t n = 0; n < 8; ++n) {
        in_low.brams[0].copies.push_back({n, n});
        in_high.brams[0].copies.push_back({8 + n, n});
    }
    bytes expected = stream;
    write_rows(p, rows_of(new_a, new_b), expected.data());

    EXPECT_GT(patch_rom(in_low, candidates, new_a, stream).changed, 0u);
    const bram_rows_16 between = rows_in(p, stream.data());
    EXPECT_EQ(between, rows_of(new_a, b));
    const patch_count second = patch_rom(in_high, candidates, new_b, stream, rows_from::stream);
    EXPECT_EQ(stream, expected);
    // Counted against the rows the first patch left, and the changed bytes
    // from the first changed row's word to the last one's, in stream order.
    uint32_t changed = 0;
    byte_range range{UINT32_MAX, 0};
    for (uint32_t r = 0; r < bram_rows; ++r)
        if (between[r] != rows_of(new_a, new_b)[r]) {
            ++changed;
            range.first = std::min(range.first, row_offset(p, r));
            range.last = std::max(range.last, row_offset(p, r) + 1);
        }
    EXPECT_EQ(second.changed, changed);
    ASSERT_EQ(second.changes.size(), 1u);
    EXPECT_EQ(second.changes[0].first, range.first);
    EXPECT_EQ(second.changes[0].last, range.last);
}

// One bit of one word changed: one row of one block RAM. Its bytes must be
// among the changes the output's CRC is taken up in front of, or the check
// value after them is the stale stored one, and the FPGA rejects the file.
// Both ways: the patch's own count, and romswap end to end, its output
// decoded strictly (every check value verified).
TEST(PatchRom, OneChangedRowIsAChangeAndItsCheckValueIsRewritten) {
    const rom_geometry g{256, 32};
    const bytes top = read_file(data_path("rom256x32-u4k/top.bin"));
    bytes image = fill_image(g, 1);
    image[4 * 5] ^= 1;  // data bit 0 at address 5
    const map_result mapped = map_stream(top);
    ASSERT_EQ(error_text(mapped.error), "");
    const std::vector<bram_position>& candidates = bram_candidates(mapped.map);
    const locate_result located = locate_rom(candidates, fill_slices(g, 1), g);
    ASSERT_TRUE(located.found) << located.problem;
    bytes stream = top;
    const patch_count count = patch_rom(located.location, candidates, image_slices(image, g), stream);
    EXPECT_EQ(count.changed, 1u);
    EXPECT_EQ(count.changes.size(), 1u);
    for (const byte_range& change : count.changes) {
        EXPECT_EQ(change.last, change.first + 1);  // the one row's word
        EXPECT_TRUE(stream[change.first] != top[change.first] || stream[change.last] != top[change.last]);
    }

    const temp_dir dir;
    dir.write("top.bin", top);
    dir.write("rom.bin", image);
    const run_result r = run_in(dir, program_path("romswap"), {"-g", "256x32", "top.bin", "rom.bin"});
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("words changed: 1 of 256\nblock RAM rows changed: 1 of 512 (the 16-bit rows that hold "
                         "those words' bits)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" (1 changed)\nwrote new.bin\n"), std::string::npos) << r.out;
    const bytes out = dir.read("new.bin");
    EXPECT_EQ(error_text(map_stream(out).error), "");
    std::size_t differing = 0;
    for (std::size_t i = 0; i < out.size(); ++i) differing += out[i] != top[i];
    EXPECT_GE(differing, 2u);  // the row's one changed byte and the check value's
    EXPECT_LE(differing, 3u);
}

}  // namespace
