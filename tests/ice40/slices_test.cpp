// The slice rule: where each bit of a block RAM slice sits in each port
// geometry, an image's slices, and the cross-check that port geometry 0 is
// exactly brampatch's search table.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "harness.h"
#include "slices.h"
#include "substitute.h"

namespace {

slice one_bit(uint32_t a) {
    slice s;
    s.bits[a / 64] = uint64_t{1} << (a % 64);
    return s;
}

TEST(BramSlices, PlaceEachBitByTheRule) {
    struct bit_case {
        uint32_t k;
        uint32_t n;  // lane base t = n - n % P, part q = n % P
        uint32_t a;  // address o * P + i within the slice
        uint32_t row;
        uint32_t bit;
    };
    const std::vector<bit_case> cases{
        {0, 5, 200, 200, 5},  {1, 3, 7, 131, 3},  // t 2, q 1, o 3, i 1: row 128 + 3, bit 2 + 1
        {2, 6, 9, 130, 6},                        // t 4, q 2, o 2, i 1: row 128 + 2, bit 4 + s[1] = 4 + 2
        {3, 13, 11, 161, 14},                     // t 8, q 5, o 1, i 3: row 160 + 1, bit 8 + s[3] = 8 + 6
        {3, 0, 255, 31, 7},                       // o 31, i 7
        {3, 15, 1, 224, 12},                      // t 8, q 7, o 0, i 1: bit 8 + 4
    };
    for (const bit_case& c : cases) {
        SCOPED_TRACE(port_geometry_name(c.k) + " slice " + std::to_string(c.n) + " address " +
                     std::to_string(c.a));
        bram_rows_16 rows{};
        rows[c.row] = static_cast<uint16_t>(1u << c.bit);
        const auto heads = bram_slice_heads(rows, c.k);
        for (uint32_t n = 0; n < slices_per_bram; ++n) {
            EXPECT_EQ(bram_slice(rows, c.k, n) == one_bit(c.a), n == c.n) << n;
            EXPECT_EQ(heads[n], n == c.n ? slice_head(one_bit(c.a)) : 0) << n;
        }
        bram_rows_16 written{};
        write_slice(written, c.k, c.n, one_bit(c.a));
        EXPECT_EQ(written, rows);
    }
}

// In every port geometry the 16 slices take each of the 4096 bits once: a
// block RAM written back from its own slices is what it was. Their heads are
// their first 16 addresses.
TEST(BramSlices, CoverEveryBitOnceInEachGeometry) {
    std::mt19937 random(12);
    bram_rows_16 rows{};
    for (uint16_t& row : rows) row = static_cast<uint16_t>(random());
    for (uint32_t k = 0; k < port_geometries; ++k) {
        SCOPED_TRACE(port_geometry_name(k));
        const auto heads = bram_slice_heads(rows, k);
        const auto all = bram_slices(rows, k);
        bram_rows_16 zero{};
        bram_rows_16 ones;
        ones.fill(0xFFFF);
        std::array<const slice*, slices_per_bram> lanes{};
        for (uint32_t n = 0; n < slices_per_bram; ++n) {
            const slice s = bram_slice(rows, k, n);
            EXPECT_EQ(heads[n], slice_head(s)) << n;
            EXPECT_EQ(all[n], s) << n;
            write_slice(zero, k, n, s);
            write_slice(ones, k, n, s);
            lanes[n] = &all[n];
        }
        EXPECT_EQ(zero, rows);
        EXPECT_EQ(ones, rows);
        // All lanes at once, or every other one: each row is what the
        // slices make it, the lanes not given stay.
        bram_rows_16 at_once;
        at_once.fill(0xFFFF);
        write_slices(at_once, k, lanes);
        EXPECT_EQ(at_once, rows);
        for (uint32_t n = 1; n < slices_per_bram; n += 2) lanes[n] = nullptr;
        bram_rows_16 every_other{};
        write_slices(every_other, k, lanes);
        bram_rows_16 one_by_one{};
        for (uint32_t n = 0; n < slices_per_bram; n += 2) write_slice(one_by_one, k, n, all[n]);
        EXPECT_EQ(every_other, one_by_one);
    }
}

TEST(ImageSlices, HoldOneDataBitOf256Addresses) {
    struct bit_case {
        rom_geometry g;
        uint32_t address;
        uint32_t bit;
        uint32_t slice;  // j * chunks + c
        uint32_t a;
    };
    const std::vector<bit_case> cases{
        {{2048, 32}, 300, 5, 5 * 8 + 1, 44},
        {{1000, 18}, 999, 17, 17 * 4 + 3, 231},
        {{256, 1}, 0, 0, 0, 0},
        {{4096, 8}, 4095, 0, 15, 255},
    };
    for (const bit_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.g.depth) + "x" + std::to_string(c.g.width));
        std::vector<uint8_t> image(image_bytes(c.g));
        image[c.address * word_bytes(c.g) + c.bit / 8] = static_cast<uint8_t>(1u << (c.bit % 8));
        const auto slices = image_slices(image, c.g);
        ASSERT_EQ(slices.size(), c.g.width * chunk_count(c.g));
        for (uint32_t m = 0; m < slices.size(); ++m) EXPECT_EQ(slices[m] == one_bit(c.a), m == c.slice) << m;
        EXPECT_EQ(slices[c.slice], one_bit(c.a));
    }
}

// Every bit of whole images, widths and depths not multiples of 8 or 256
// included, lands where image_bit says, and slices_image puts it back.
TEST(ImageSlices, AgreeWithImageBitOnWholeImages) {
    std::mt19937 random(7);
    for (const rom_geometry g : {rom_geometry{1000, 18}, rom_geometry{300, 24}, rom_geometry{16384, 8},
                                 rom_geometry{2, 256}, rom_geometry{777, 5}, rom_geometry{1000, 16},
                                 rom_geometry{700, 12}, rom_geometry{2048, 32}, rom_geometry{300, 27}}) {
        SCOPED_TRACE(std::to_string(g.depth) + "x" + std::to_string(g.width));
        std::vector<uint8_t> image(image_bytes(g));
        for (uint8_t& b : image) b = static_cast<uint8_t>(random());
        if (g.width % 8 != 0)
            for (std::size_t at = word_bytes(g) - 1; at < image.size(); at += word_bytes(g))
                image[at] &= static_cast<uint8_t>((1u << (g.width % 8)) - 1);
        const auto slices = image_slices(image, g);
        for (uint32_t i = 0; i < slices.size(); i += 7) ASSERT_EQ(image_slice(image, g, i), slices[i]) << i;
        // And back: the image of its slices is the image.
        ASSERT_EQ(slices_image(slices, g), image);
        const uint32_t chunks = chunk_count(g);
        for (uint32_t j = 0; j < g.width; ++j) {
            for (uint32_t address = 0; address < chunks * 256; ++address) {
                const slice& s = slices[j * chunks + address / 256];
                const uint32_t a = address % 256;
                ASSERT_EQ((s.bits[a / 64] >> (a % 64) & 1) != 0, image_bit(image, g, address, j))
                    << j << " " << address;
            }
        }
    }
}

// An image that ends before its geometry does (inside a chunk, chunks after
// it all zero) or runs past it: words past either end read as 0.
TEST(ImageSlices, ReadZeroPastTheImageOrTheDepth) {
    std::mt19937 random(11);
    struct size_case {
        rom_geometry g;
        std::size_t bytes;  // of the image
    };
    for (const size_case c : {size_case{{1024, 16}, 2 * 300 + 1}, size_case{{1024, 32}, 4 * 1024 + 40},
                              size_case{{600, 24}, 3 * 256}, size_case{{512, 40}, 5 * 257}}) {
        SCOPED_TRACE(std::to_string(c.g.depth) + "x" + std::to_string(c.g.width) + ", " +
                     std::to_string(c.bytes) + " bytes");
        std::vector<uint8_t> image(c.bytes);
        for (uint8_t& b : image) b = static_cast<uint8_t>(random());
        const auto slices = image_slices(image, c.g);
        ASSERT_EQ(slices.size(), c.g.width * chunk_count(c.g));
        for (uint32_t i = 0; i < slices.size(); ++i) ASSERT_EQ(image_slice(image, c.g, i), slices[i]) << i;
    }
}

TEST(DescribeSlices, GroupsDataBitsThatShareTheirAddresses) {
    struct text_case {
        rom_geometry g;
        std::vector<uint32_t> slices;
        std::string text;
    };
    const std::vector<text_case> cases{
        {{2048, 32},
         {16, 23, 17, 18, 19, 20, 21, 22, 8, 9, 10, 11, 12, 13, 14, 15},
         "data bits 1-2 at addresses 0-2047"},
        {{1000, 18}, {71}, "data bit 17 at addresses 768-999"},
        {{4096, 8},
         {0, 2, 16, 18, 40},
         "data bits 0-1 at addresses 0-255, 512-767; data bit 2 at addresses 2048-2303"},
        {{300, 24}, {1, 3, 5, 44}, "data bits 0-2 at addresses 256-299; data bit 22 at addresses 0-255"},
    };
    for (const text_case& c : cases) EXPECT_EQ(describe_slices(c.slices, c.g), c.text);
}

// brampatch's table entry 16p + m is row p of the block RAM holding data
// bits 2m and 2m + 1 in port geometry 0: lane 8h + i is data bit 2m + h of
// addresses 256i to 256i + 255. Checked for the fill and another image.
TEST(LegacySlices, AreBrampatchsTables) {
    const bytes sample = sample_rom_image();
    std::array<uint8_t, 8192> sample_image{};
    std::copy(sample.begin(), sample.end(), sample_image.begin());
    auto tables = std::make_unique<bram_substituter>();
    subst_build_tables(*tables, sample_image);

    const rom_geometry g{2048, 32};
    const auto fill = image_slices(fill_image(g, 1), g);
    const auto replacement = image_slices(sample, g);
    for (uint32_t m = 0; m < 16; ++m) {
        bram_rows_16 fill_rows{};
        bram_rows_16 replacement_rows{};
        for (uint32_t lane = 0; lane < slices_per_bram; ++lane) {
            const uint32_t index = (2 * m + lane / 8) * 8 + lane % 8;
            write_slice(fill_rows, 0, lane, fill[index]);
            write_slice(replacement_rows, 0, lane, replacement[index]);
        }
        for (uint32_t p = 0; p < 256; ++p) {
            ASSERT_EQ(fill_rows[p], tables->ora16[16 * p + m]) << m << " " << p;
            ASSERT_EQ(replacement_rows[p], tables->oro16[16 * p + m]) << m << " " << p;
        }
    }
}

}  // namespace
