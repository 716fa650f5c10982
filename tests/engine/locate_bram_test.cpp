// Locating a ROM block RAM by block RAM: every block RAM that slice matching
// locates in the committed pairs fits exactly one layout of the rule, and
// locating those pairs by block RAM gives what slice matching gives; on
// synthetic block RAMs, the refusals of block RAMs alike, missing parts and
// uneven copies.
#include <gtest/gtest.h>

#include "harness.h"
#include "ice40-positions.h"
#include "locate-bram.h"
#include "manifest.h"
#include "warm-boot.h"

namespace {

// The candidate block RAMs of each image of a committed bitstream.
std::vector<std::vector<bram_position>> candidates_of(const bytes& stream) {
    std::vector<std::vector<bram_position>> images;
    if (is_warm_boot_file(stream)) {
        const boot_table table = map_warm_boot_file(stream);
        EXPECT_EQ(error_text(table.error), "");
        for (const boot_image& image : table.images) images.push_back(bram_candidates(image.map));
    } else {
        const map_result mapped = map_stream(stream);
        EXPECT_EQ(error_text(mapped.error), "");
        images.push_back(bram_candidates(mapped.map));
    }
    return images;
}

std::string located_text(const locate_result& r, const std::vector<bram_position>& candidates, rom_geometry g) {
    std::string text = r.found ? std::to_string(r.location.copies) + " copies\n" : r.problem + "\n";
    for (const rom_bram& bram : r.location.brams) {
        std::vector<uint32_t> slices;
        const bram_position& p = position_of(candidates, bram);
        text += "bank " + std::to_string(p.bank) + " column " + std::to_string(p.column) + " k" +
                std::to_string(bram.geometry) + ":";
        for (const slice_copy& copy : bram.copies) {
            text += " " + std::to_string(copy.lane) + "=" + std::to_string(copy.slice);
            slices.push_back(copy.slice);
        }
        text += " (" + describe_slices(slices, g) + ")\n";
    }
    return text;
}

TEST(BramLayouts, EveryLocatedBlockRamOfTheCommittedPairsFitsOne) {
    uint32_t brams = 0;
    uint32_t wired = 0;
    for (const manifest_pair& pair : read_manifest()) {
        const auto images = candidates_of(read_file(data_path(pair.dir + "/top.bin")));
        for (const manifest_rom& rom : pair.roms) {
            // A design built from an image with repeated slices is located
            // by block RAM alone; its rebuild shows that rule right.
            if (!rom.from_seeded) continue;
            const std::vector<slice> from = image_slices(rom.from_image, rom.geometry);
            for (const std::vector<bram_position>& candidates : images) {
                SCOPED_TRACE(pair.dir + " " + rom.text);
                const locate_result by_slice = locate_rom(candidates, from, rom.geometry);
                if (!by_slice.found) continue;
                for (const rom_bram& bram : by_slice.location.brams) {
                    const bram_position& p = position_of(candidates, bram);
                    SCOPED_TRACE("bank " + std::to_string(p.bank) + " column " + std::to_string(p.column));
                    const std::vector<bram_layout> layouts = bram_layouts(p.value, from, rom.geometry);
                    ASSERT_EQ(layouts.size(), 1u);
                    EXPECT_EQ(layouts[0].geometry, bram.geometry);
                    const std::vector<slice_copy> copies = layout_copies(layouts[0], rom.geometry);
                    ASSERT_EQ(copies.size(), bram.copies.size());
                    for (std::size_t i = 0; i < copies.size(); ++i) {
                        EXPECT_EQ(copies[i].lane, bram.copies[i].lane);
                        EXPECT_EQ(copies[i].slice, bram.copies[i].slice);
                    }
                    ++brams;
                    if (layouts[0].arrangement == arrangement_of(bram_arrangement::wired_2048x2)) ++wired;
                }
                // Where slices are unique, both ways give one location.
                EXPECT_EQ(located_text(locate_rom_by_bram(candidates, from, rom.geometry), candidates,
                                       rom.geometry),
                          located_text(by_slice, candidates, rom.geometry));
            }
        }
    }
    std::printf("%u located block RAMs, %u of them wired as 2048 x 2\n", brams, wired);
    EXPECT_GT(brams, 200u);
    EXPECT_GT(wired, 16u);
}

const rom_geometry rv32{2048, 32};

std::vector<bram_position> rv32_candidates() {
    return candidates_of(read_file(data_path("fw-rv32-hx1k/top.bin")))[0];
}

std::vector<slice> rv32_slices() { return image_slices(pair_image("fw-rv32-hx1k", "from.hex", rv32), rv32); }

// The design built from an RV32-style image with zeros after 75 %: bits 0
// and 1 alike and zero slices, so slice matching cannot place it, but each
// block RAM's 16 slices fit one place alone.
TEST(LocateByBram, PlacesWhatSliceMatchingCannot) {
    const std::vector<slice> from = rv32_slices();
    ASSERT_NE(ambiguous_slices(from, rv32), "");
    const locate_result r = locate_built_rom(rv32_candidates(), from, rv32);
    ASSERT_TRUE(r.found) << r.problem;
    EXPECT_EQ(r.location.copies, 1u);
    ASSERT_EQ(r.location.brams.size(), 16u);
    for (const rom_bram& bram : r.location.brams) {
        EXPECT_EQ(bram.geometry, 3u);
        EXPECT_EQ(bram.copies.size(), 16u);
    }
}

TEST(LocateByBram, RefusesWhatItCannotBeSureOf) {
    const std::vector<bram_position> candidates = rv32_candidates();
    const std::vector<slice> from = rv32_slices();

    // A copy of one block RAM in a column of its own: that part twice.
    std::vector<bram_position> doubled = candidates;
    bram_position copy = candidates[0];
    copy.column = 9;
    doubled.push_back(copy);
    locate_result r = locate_rom_by_bram(doubled, from, rv32);
    EXPECT_FALSE(r.found);
    EXPECT_EQ(
        r.problem,
        "ROM copies uneven: 2 copies of data bits 12-13 at addresses 0-2047 (in bank 0 column 0, bank 0 "
        "column 9); 1 copy of data bits 0-11, 14-31 at addresses 0-2047: another memory holds some of "
        "the same slices");
    EXPECT_TRUE(r.uneven);

    // One block RAM's rows cleared: all zero, it holds nothing.
    std::vector<bram_position> cleared = candidates;
    cleared[3].value.fill(0);
    r = locate_rom_by_bram(cleared, from, rv32);
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.problem,
              "ROM incomplete: data bits 26-27 at addresses 0-2047 in no block RAM as synthesis lays a ROM; "
              "synthesis drops a data bit that is constant wherever the image the design was built from "
              "defines it, so such a design only takes images with the same constant bits: build the design "
              "from a fill and patch this image in");

    // Beside them, the slices of the first laid out as no synthesis lays a
    // ROM: perhaps a copy that a rebuild would change too.
    std::vector<bram_position> relaid = candidates;
    bram_position stranger = candidates[0];
    stranger.column = 9;
    stranger.value = {};
    for (uint32_t n = 0; n < slices_per_bram; ++n)
        write_slice(stranger.value, 2, n, bram_slice(candidates[0].value, 3, n));
    relaid.push_back(stranger);
    r = locate_rom_by_bram(relaid, from, rv32);
    EXPECT_FALSE(r.found);
    EXPECT_EQ(
        r.problem,
        "bank 0 column 9 holds data bits 12-13 at addresses 0-1535 of the ROM but not as synthesis lays a "
        "ROM: it may hold a copy that a rebuild would change as well, so where the ROM lies cannot be told "
        "for sure; build the design from a fill and patch this image in");

    // Another image altogether.
    r = locate_rom_by_bram(candidates, image_slices(fill_image(rv32, 7), rv32), rv32);
    EXPECT_FALSE(r.found);
    EXPECT_FALSE(r.any_slice);
    EXPECT_EQ(
        r.problem,
        "no block RAM holds any of the ROM's 256 non-zero slices, in any port geometry (synthesis removes "
        "data bits the design never reads, and puts small ROMs into logic instead of block RAM): check -g "
        "and --from; TOP must be built from the image FROM names");

    r = locate_rom_by_bram(candidates, std::vector<slice>(from.size()), rv32);
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.problem,
              "every slice of the ROM is zero, as is every unused block RAM: where it sits cannot be told "
              "(synthesis puts an all-zero ROM into no block RAM at all): give --from the image TOP was built "
              "from");
}

// A ROM of one slice sits in lane 0 of port geometry 0 in both
// arrangements: one place, not two.
TEST(BramLayouts, OneSliceRomHasOnePlace) {
    const rom_geometry g{256, 1};
    bytes image(256);
    for (uint32_t a = 0; a < 256; a += 3) image[a] = 1;
    const std::vector<slice> from = image_slices(image, g);
    bram_rows_16 rows{};
    write_slice(rows, 0, 0, from[0]);
    const std::vector<bram_layout> layouts = bram_layouts(rows, from, g);
    ASSERT_EQ(layouts.size(), 1u);
    const std::vector<slice_copy> copies = layout_copies(layouts[0], g);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].lane, 0u);
    EXPECT_EQ(copies[0].slice, 0u);
}

// A block RAM laid out as yosys lays a ROM in port geometry k (P = 2^k
// addresses to a row, L = 16 / P lane bases): lane n holds data bit
// b0 + r(n / P) over chunk c0 + n % P, r reversing the log2(L) bits, zero
// past the width and the depth.
bram_rows_16 inferred_rows(const std::vector<slice>& from, rom_geometry g, uint32_t k, uint32_t b0,
                           uint32_t c0) {
    const uint32_t p = 1u << k;
    const uint32_t lane_bits = 4 - k;
    bram_rows_16 rows{};
    for (uint32_t n = 0; n < slices_per_bram; ++n) {
        uint32_t r = 0;
        for (uint32_t i = 0; i < lane_bits; ++i) r |= (n / p >> i & 1) << (lane_bits - 1 - i);
        const uint32_t bit = b0 + r;
        const uint32_t chunk = c0 + n % p;
        if (bit < g.width && chunk < chunk_count(g))
            write_slice(rows, k, n, from[bit * chunk_count(g) + chunk]);
    }
    return rows;
}

// Block RAMs whose slices recur elsewhere in the image, or whose lanes past
// the ROM's width or depth are zero: each has the one layout it was laid
// out in, no other.
TEST(BramLayouts, EachBlockRamHasTheLayoutItWasLaidOutIn) {
    // Words 256-511 are words 0-255 shifted up one bit: data bit b at
    // addresses 256-511 equals data bit b - 1 at 0-255, and bit 0 there is
    // zero, so the second half reads as the first half one bit lower too,
    // but for a data bit below 0.
    const rom_geometry halves{512, 16};
    bytes shifted = fill_image({256, 16}, 3);
    shifted.resize(image_bytes(halves));
    for (uint32_t a = 256; a < 512; ++a) {
        const uint32_t word = (shifted[2 * (a - 256)] | shifted[2 * (a - 256) + 1] << 8) << 1;
        shifted[2 * a] = static_cast<uint8_t>(word);
        shifted[2 * a + 1] = static_cast<uint8_t>(word >> 8);
    }
    // Words 256-511 are 8-bit words 0-255 shifted up a byte: read as
    // 512 x 8, the block RAM of bits 8-15 holds zero in its lanes of
    // addresses 0-255, and in those of 256-511 what bits 0-7 hold at 0-255,
    // which would be a place below address 0.
    bytes byte_shifted(image_bytes(halves));
    const bytes low = fill_image({256, 8}, 6);
    for (uint32_t a = 0; a < 256; ++a) {
        byte_shifted[2 * a] = low[a];
        byte_shifted[2 * (256 + a) + 1] = low[a];
    }
    const struct {
        const char* name;
        rom_geometry g;
        bytes image;
        bram_layout layout;
    } cases[] = {
        {"512 x 16, bits 8-15 shifted a byte, in 512 x 8",
         halves,
         byte_shifted,
         {arrangement_of(bram_arrangement::inferred), 1, 8, 0}},
        {"512 x 16, the first half in 256 x 16", halves, shifted, {arrangement_of(bram_arrangement::inferred), 0, 0, 0}},
        {"512 x 16, the shifted half in 256 x 16", halves, shifted, {arrangement_of(bram_arrangement::inferred), 0, 0, 1}},
        {"256 x 8 in 512 x 8", {256, 8}, fill_image({256, 8}, 4), {arrangement_of(bram_arrangement::inferred), 1, 0, 0}},
        {"1536 x 24 bits 4-5 in 2048 x 2",
         {1536, 24},
         fill_image({1536, 24}, 5),
         {arrangement_of(bram_arrangement::inferred), 3, 4, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<slice> from = image_slices(c.image, c.g);
        const bram_rows_16 rows =
            inferred_rows(from, c.g, c.layout.geometry, c.layout.first_bit, c.layout.first_chunk);
        const std::vector<bram_layout> layouts = bram_layouts(rows, from, c.g);
        ASSERT_EQ(layouts.size(), 1u);
        EXPECT_EQ(layouts[0].arrangement, c.layout.arrangement);
        EXPECT_EQ(layouts[0].geometry, c.layout.geometry);
        EXPECT_EQ(layouts[0].first_bit, c.layout.first_bit);
        EXPECT_EQ(layouts[0].first_chunk, c.layout.first_chunk);
    }
}

// Synthesis dropped bits 1:0 of a short RV32-style image, constant wherever
// it is defined, and packed bits 2 to 31 from bit 2 on: b0 = 2, 6, ..., 30,
// none a multiple of the four lanes of 1024 x 4. Every block RAM is placed;
// the ROM is refused for the two bits none holds.
TEST(LocateByBram, PlacesBlockRamsPackedFromADroppedBitOn) {
    const rom_geometry g{1024, 32};
    const std::vector<slice> from = image_slices(pair_image("fw-drop-hx1k", "from.hex", g), g);
    const locate_result r =
        locate_built_rom(candidates_of(read_file(data_path("fw-drop-hx1k/top.bin")))[0], from, g);
    EXPECT_FALSE(r.found);
    EXPECT_TRUE(r.problem.starts_with(
        "ROM incomplete: data bits 0-1 at addresses 0-1023 in no block RAM as synthesis lays a ROM; "))
        << r.problem;
    std::vector<uint32_t> first_bits;
    for (const rom_bram& bram : r.location.brams) {
        EXPECT_EQ(bram.geometry, 2u);
        first_bits.push_back(bram.copies[0].slice / chunk_count(g));
    }
    std::sort(first_bits.begin(), first_bits.end());
    EXPECT_EQ(first_bits, (std::vector<uint32_t>{2, 6, 10, 14, 18, 22, 26, 30}));
}

}  // namespace
