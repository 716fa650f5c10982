// A fill's slices made straight from its chain are the slices of its image,
// bit for bit, and the chain ends on the same link: across widths below, at
// and above one link, depths at and around a block of 64 words (two to a
// step of the chain) and a slice of 256, up to the largest ROM a device
// holds, and seeds whose chains differ.
#include <gtest/gtest.h>

#include <string>

#include "pattern.h"
#include "rom-slices.h"

namespace {

TEST(FillSlices, EqualTheSlicesOfTheFillImage) {
    const uint32_t widths[] = {1, 5, 8, 16, 17, 31, 32, 33, 64, 72};
    const uint32_t depths[] = {1, 63, 64, 65, 255, 256, 257, 2048, 12345, 16384, 131072};
    const uint32_t seeds[] = {1, 0x9E3779B9u, 0x80000000u, 0xFFFFFFFFu};
    for (const uint32_t width : widths)
        for (const uint32_t depth : depths)
            for (const uint32_t seed : seeds) {
                const rom_geometry g{depth, width};
                SCOPED_TRACE(std::to_string(depth) + " x " + std::to_string(width) + " seed " + std::to_string(seed));
                uint32_t image_end = 0;
                uint32_t slices_end = 0;
                const std::vector<slice> expected = image_slices(fill_image(g, seed, &image_end), g);
                ASSERT_EQ(fill_slices(g, seed, &slices_end), expected);
                EXPECT_EQ(slices_end, image_end);
                EXPECT_EQ(fill_slices(g, seed), expected);
            }
}

}  // namespace
