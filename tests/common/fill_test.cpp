// The fill of any geometry, held against a bit-by-bit re-derivation of its
// rule written here from the generator's definition, and the parsing of the
// seed that picks it.
#include <gtest/gtest.h>

#include <string>

#include "fill-planes.h"
#include "fill-reference.h"
#include "harness.h"
#include "pattern.h"

namespace {

struct fill_case {
    rom_geometry geometry;
    uint32_t seed;
};

TEST(Fill, EveryBitIsTheRuleAndNothingAboveTheWidth) {
    const fill_case cases[]{
        {{2048, 32}, 1},  {{1, 1}, 1},           {{1000, 18}, 0x9E3779B9}, {{4096, 8}, 2},
        {{256, 33}, 7},   {{3, 40}, 0xFFFFFFFF}, {{512, 256}, 0x7F4A7C15}, {{1536, 24}, 3},
        {{131072, 1}, 5}, {{100, 63}, 11},       {{16384, 8}, 0x9E3779B9},
        // Depths that are no multiple of four, in each word size of one link.
        {{7, 16}, 9},     {{5, 24}, 0x80000000}, {{3, 32}, 13},             {{9, 12}, 4},
    };
    for (const fill_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.geometry.depth) + "x" + std::to_string(c.geometry.width) + " seed " +
                     std::to_string(c.seed));
        const std::vector<uint8_t> image = fill_image(c.geometry, c.seed);
        const uint32_t bytes = (c.geometry.width + 7) / 8;
        ASSERT_EQ(image.size(), std::size_t{c.geometry.depth} * bytes);
        const auto words = reference_fill(c.geometry.depth, c.geometry.width, c.seed);
        for (uint32_t a = 0; a < c.geometry.depth; ++a) {
            for (uint32_t j = 0; j < 8 * bytes; ++j) {
                const bool expected = reference_bit(words[a], c.geometry.width, j);
                const bool stored = (image[std::size_t{a} * bytes + j / 8] >> (j % 8) & 1) != 0;
                ASSERT_EQ(stored, expected) << "word " << a << " bit " << j;
                ASSERT_EQ(image_bit(image, c.geometry, a, j), expected) << "word " << a << " bit " << j;
            }
        }
    }
}

TEST(Fill, TheDefaultGeometryAndSeedIsTheFillImage) {
    EXPECT_EQ(fill_image(rom_geometry{}, 1), pattern_bytes());
    const bytes image = fill_image({2048, 32}, 1);
    EXPECT_EQ(bytes(image.begin(), image.begin() + 8),
              (bytes{0x1F, 0xCD, 0xFC, 0x56, 0x28, 0x06, 0xBF, 0xA7}));
}

// The chain's last link continues the fill: a deeper fill of the same seed
// is the fill followed by the fill from that link.
TEST(Fill, TheChainEndContinuesTheFill) {
    for (const rom_geometry g : {rom_geometry{1000, 18}, rom_geometry{256, 64}, rom_geometry{16384, 8},
                                  rom_geometry{3, 32}, rom_geometry{6, 24}, rom_geometry{1, 40}}) {
        SCOPED_TRACE(std::to_string(g.depth) + "x" + std::to_string(g.width));
        uint32_t chain_end = 0;
        bytes joined = fill_image(g, 7, &chain_end);
        const bytes rest = fill_image({256, g.width}, chain_end);
        joined.insert(joined.end(), rest.begin(), rest.end());
        EXPECT_EQ(joined, fill_image({g.depth + 256, g.width}, 7));
    }
}

TEST(Fill, ImageBitReadsZeroPastTheImage) {
    const rom_geometry g{4, 12};
    const std::vector<uint8_t> all_ones(4 * 2, 0xFF);
    EXPECT_TRUE(image_bit(all_ones, g, 3, 11));
    EXPECT_FALSE(image_bit(all_ones, g, 4, 0));
    EXPECT_FALSE(image_bit({0xFF}, g, 0, 8));  // a short image is zero-padded
}

TEST(Fill, ParsesSeeds) {
    struct seed_case {
        const char* text;
        uint32_t parsed;  // meaningful when why is empty
        const char* why;
    };
    const seed_case cases[]{
        {"1", 1, ""},
        {"4294967295", 0xFFFFFFFF, ""},
        {"0x9E3779B9", 0x9E3779B9, ""},
        {"0X9e3779b9", 0x9E3779B9, ""},
        {"0x00000000000000000000000001", 1, ""},
        {"0", 0, "seed '0': 0 would make every word 0; use 1 to 4294967295"},
        {"0x0", 0, "seed '0x0': 0 would make every word 0; use 1 to 4294967295"},
        {"4294967296", 0, "seed '4294967296' is larger than 4294967295 (0xffffffff)"},
        {"0x100000000", 0, "seed '0x100000000' is larger than 4294967295 (0xffffffff)"},
        {"123456789012345678901234567890", 0,
         "seed '123456789012345678901234567890' is larger than 4294967295 (0xffffffff)"},
        {"", 0, "seed '' is not a decimal or 0x hexadecimal number"},
        {"0x", 0, "seed '0x' is not a decimal or 0x hexadecimal number"},
        {"1f", 0, "seed '1f' is not a decimal or 0x hexadecimal number"},
        {"-1", 0, "seed '-1' is not a decimal or 0x hexadecimal number"},
        {"0x-1", 0, "seed '0x-1' is not a decimal or 0x hexadecimal number"},
        {"12 ", 0, "seed '12 ' is not a decimal or 0x hexadecimal number"},
    };
    for (const seed_case& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t seed = 77;
        EXPECT_EQ(parse_seed(c.text, seed), c.why);
        EXPECT_EQ(seed, *c.why == '\0' ? c.parsed : 77u);
    }
}

}  // namespace

// Bit j of link n of the chain, against the planes that hold it, over three
// steps of 128 links and seeds whose chains start far apart.
TEST(Fill, ChainPlanesHoldEachLinkBit) {
    for (const uint32_t seed : {1u, 0x9E3779B9u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(seed);
        chain_planes planes = first_chain_planes(seed);
        uint32_t x = seed;
        for (uint32_t step = 0; step < 3; ++step, planes = chain_planes_on(planes))
            for (uint32_t n = 0; n < chain_plane_links; ++n) {
                x = get_rand(x);
                for (uint32_t j = 0; j < chain_link_bits; ++j)
                    ASSERT_EQ(planes[j][n / chain_block_links] >> (n % chain_block_links) & 1, x >> j & 1)
                        << "link " << step * chain_plane_links + n + 1 << " bit " << j;
            }
    }
}
