// The fill generator is the whole contract between fillgen and the
// patchers: these values must never change.
#include "pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

namespace {

TEST(Xorshift32, StepFromOneAndZeroFixedPoint) {
    EXPECT_EQ(xorshift32(1), 0x42021u);
    EXPECT_EQ(xorshift32(0), 0u);
    EXPECT_EQ(get_rand(0), 0u);
}

TEST(Pattern, ChainFromSeedOne) {
    std::array<uint32_t, pattern_size::words> words{};
    ASSERT_EQ(fill_rand(words.data(), pattern_size::bytes), 2048u);
    EXPECT_EQ(words[0], 0x56FCCD1Fu);
    EXPECT_EQ(words[1], 0xA7BF0628u);
    EXPECT_EQ(words[2], 0x1337148Bu);
    EXPECT_EQ(words[3], 0x153C4140u);
    EXPECT_EQ(words[2047], 0xF4FC3BEEu);

    // Each word is generated from the previous word, not from the xorshift
    // state the previous word left behind.
    uint32_t last = 1;
    for (uint32_t w : words) {
        last = get_rand(last);
        ASSERT_EQ(w, last);
    }
    const std::set<uint32_t> distinct(words.begin(), words.end());
    EXPECT_EQ(distinct.size(), words.size());
    EXPECT_EQ(distinct.count(0), 0u);
}

TEST(Pattern, FillRandWritesWholeWordsOfTheByteCount) {
    struct fill_case {
        int bytes;
        uint32_t words;
    };
    for (const fill_case c : {fill_case{8192, 2048}, {8195, 2048}, {7, 1}, {4, 1}, {3, 0}, {0, 0}, {-5, 0}}) {
        SCOPED_TRACE(c.bytes);
        std::array<uint32_t, pattern_size::words + 1> buffer;
        buffer.fill(0xDEADBEEF);
        EXPECT_EQ(fill_rand(buffer.data(), c.bytes), c.words);
        for (uint32_t i = 0; i < c.words; ++i) EXPECT_NE(buffer[i], 0xDEADBEEFu);
        EXPECT_EQ(buffer[c.words], 0xDEADBEEFu);
    }
}

// A buffer longer than the pattern goes on with the same chain.
TEST(Pattern, FillRandChainsOnPastThePattern) {
    std::array<uint32_t, pattern_size::words + 2> buffer{};
    EXPECT_EQ(fill_rand(buffer.data(), 4 * static_cast<int>(buffer.size())), buffer.size());
    EXPECT_EQ(buffer[2047], 0xF4FC3BEEu);
    EXPECT_EQ(buffer[2048], get_rand(0xF4FC3BEE));
    EXPECT_EQ(buffer[2049], get_rand(buffer[2048]));
}

TEST(Pattern, ByteImageIsLeastSignificantByteFirst) {
    uint8_t image[8];
    store_le32(image, 0x56FCCD1F);
    store_le32(image + 4, 0xA7BF0628);
    const std::array<uint8_t, 8> expected{0x1F, 0xCD, 0xFC, 0x56, 0x28, 0x06, 0xBF, 0xA7};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image));
    EXPECT_EQ(load_le32(image + 4), 0xA7BF0628u);
}

}  // namespace
