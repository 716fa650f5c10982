// The fill of any geometry against the generator chain worked out word by
// word here, and the 2048 x 32 fill of seed 1 against the placeholder image.
#include <gtest/gtest.h>

#include "fill.h"
#include "pattern.h"

namespace {

// Recomputes the expected fill with get_rand for four geometries and compares it with fill_image
// bit by bit, then checks that the 2048 x 32 fill of seed 1 equals placeholder_image.
TEST(FillImage, IsTheChainOfLinksMaskedToTheWidth) {
    struct fill_case {
        rom_geometry g;
        uint32_t seed;
    };
    for (const fill_case& c : {fill_case{{2048, 32}, 1}, fill_case{{100, 70}, 0xDEADBEEF},
                               fill_case{{3, 1}, 5}, fill_case{{16384, 8}, 0xFFFFFFFF}}) {
        SCOPED_TRACE(std::to_string(c.g.depth) + "x" + std::to_string(c.g.width));
        const std::vector<uint8_t> image = fill_image(c.g, c.seed);
        ASSERT_EQ(image.size(), image_bytes(c.g));
        // The chain runs on from one address to the next and is never reseeded; the seed itself is
        // not a word, since get_rand is applied before the first compare.
        uint32_t x = c.seed;
        for (uint32_t a = 0; a < c.g.depth; ++a) {
            // Width 100 takes (100 + 31) / 32 = 4 links, the last giving only its low 4 bits.
            for (uint32_t l = 0; l < (c.g.width + 31) / 32; ++l) {
                x = get_rand(x);
                for (uint32_t b = 0; b < 32 && 32 * l + b < c.g.width; ++b)
                    ASSERT_EQ(image_bit(image, c.g, a, 32 * l + b), (x >> b & 1) != 0)
                        << a << " " << l << " " << b;
            }
            for (uint32_t bit = c.g.width; bit < 8 * word_bytes(c.g); ++bit)
                ASSERT_FALSE(image_bit(image, c.g, a, bit));
        }
    }
    const auto placeholder = placeholder_image();
    EXPECT_EQ(fill_image({2048, 32}, 1), std::vector<uint8_t>(placeholder.begin(), placeholder.end()));
}

}  // namespace
