// Locating a ROM block RAM by block RAM: every block RAM that slice matching
// locates in the committed pairs fits exactly one layout of the rule, and
// locating those pairs by block RAM gives what slice matching gives; on
// synthetic block RAMs, the refusals of block RAMs alike, missing parts and
// uneven copies.
#include <gtest/gtest.h>

#include "harness.h"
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
                    if (layouts[0].arrangement == bram_arrangement::wired_2048x2) ++wired;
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
