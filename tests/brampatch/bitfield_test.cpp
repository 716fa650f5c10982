// The bit field and the permutation that carries a 2048 x 32 image into the
// order in which BRAM data holds it.
#include "bitfield.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

TEST(GetBitOffset, RotatesRightByThreeWithinSixteenBits) {
    struct offset_case {
        int x;
        uint32_t source;
    };
    for (const offset_case c :
         {offset_case{0, 0}, {1, 8192}, {7, 57344}, {8, 1}, {9, 8193}, {65535, 65535}}) {
        EXPECT_EQ(get_bit_offset(c.x, 65536), c.source) << "x = " << c.x;
    }
}

TEST(GetBitOffset, IsABijectionOfAllBits) {
    std::vector<bool> seen(bit_field_bits);
    for (uint32_t x = 0; x < bit_field_bits; ++x) {
        const uint32_t source = get_bit_offset(static_cast<int>(x), static_cast<int>(bit_field_bits));
        ASSERT_EQ(source, ((x & 7) << 13 | x >> 3)) << "x = " << x;
        ASSERT_FALSE(seen[source]) << "x = " << x;
        seen[source] = true;
    }
}

TEST(PermuteBits, MovesEachSingleBitToItsPlace) {
    struct move_case {
        uint32_t input_bit;
        uint32_t output_bit;
    };
    // Input bit 8192 is bit 0 of byte 1024 of the image.
    for (const move_case c : {move_case{8192, 1}, {1, 8}, {0, 0}, {57344, 7}, {65535, 65535}}) {
        SCOPED_TRACE(c.input_bit);
        auto input = std::make_unique<bit_field>();
        set_bit(*input, c.input_bit);
        // Every output bit is written, so stale contents must not survive.
        auto output = std::make_unique<bit_field>();
        output->fill(0xFFFFFFFF);
        permute_bits(*input, *output);
        for (uint32_t x = 0; x < bit_field_bits; ++x)
            ASSERT_EQ(get_bit(*output, x), x == c.output_bit ? 1 : 0) << x;
    }
}

TEST(BitField, BitNIsBitNMod8OfByteNDiv8) {
    std::array<uint8_t, bit_field_bits / 8> image{};
    image[1024] = 0x01;
    image[8191] = 0x80;
    bit_field field = bit_field_from_bytes(image);
    EXPECT_EQ(get_bit(field, 8192), 1);
    EXPECT_EQ(get_bit(field, 65535), 1);
    EXPECT_EQ(field[2047], 0x80000000u);

    clear_bit(field, 65535);
    EXPECT_EQ(get_bit(field, 65535), 0);
    set_bit(field, 8199);
    EXPECT_EQ(bit_field_to_bytes(field)[1024], 0x81);
    EXPECT_EQ(bit_field_to_bytes(field)[8191], 0x00);
}

// The accessors guard the field's bounds with assertions that stay on in
// every build type; an offset of 65536 must stop the program.
TEST(BitFieldDeathTest, OffsetPastTheFieldStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    bit_field field{};
    EXPECT_DEATH((void)get_bit(field, 65536), "get_bit.*offset < 65536");
    EXPECT_DEATH(set_bit(field, 65536), "set_bit.*offset < 65536");
    EXPECT_DEATH(clear_bit(field, 65536), "clear_bit.*offset < 65536");
}

}  // namespace
