// The two address arrangements of a ROM's slices, and the cross-check that
// the legacy one is exactly brampatch's search table.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "harness.h"
#include "slices.h"
#include "substitute.h"

namespace {

TEST(SliceAddress, FollowsEachArrangement) {
    struct address_case {
        rom_arrangement arrangement;
        uint32_t row;
        std::array<uint32_t, 8> addresses;  // for i = 0 to 7
    };
    const std::vector<address_case> cases{
        {rom_arrangement::current, 0, {0, 4, 2, 6, 1, 5, 3, 7}},
        {rom_arrangement::current, 1, {8, 12, 10, 14, 9, 13, 11, 15}},
        {rom_arrangement::current, 255, {2040, 2044, 2042, 2046, 2041, 2045, 2043, 2047}},
        {rom_arrangement::legacy, 0, {0, 256, 512, 768, 1024, 1280, 1536, 1792}},
        {rom_arrangement::legacy, 255, {255, 511, 767, 1023, 1279, 1535, 1791, 2047}},
    };
    for (const address_case& c : cases) {
        SCOPED_TRACE(std::string(arrangement_name(c.arrangement)) + " row " + std::to_string(c.row));
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(slice_address(c.arrangement, c.row, i), c.addresses[i]) << i;
    }
}

// Each word is in exactly one row of each arrangement, so a patch writes
// every bit of the new image once.
TEST(SliceAddress, CoversEveryWordOnce) {
    for (const rom_arrangement arrangement : rom_arrangements) {
        std::set<uint32_t> seen;
        for (uint32_t p = 0; p < slice_rows; ++p)
            for (uint32_t i = 0; i < 8; ++i) seen.insert(slice_address(arrangement, p, i));
        EXPECT_EQ(seen.size(), rom_word_count) << arrangement_name(arrangement);
        EXPECT_EQ(*seen.rbegin(), rom_word_count - 1);
    }
}

// One set bit of one word lands on one bit of one slice row: bit 2m + h of
// the word at slice_address(p, i) is bit 8h + i of slice m at row p.
TEST(SliceWord, PlacesEachImageBit) {
    struct bit_case {
        rom_arrangement arrangement;
        uint32_t address;
        uint32_t bit;  // of the word
        uint32_t slice;
        uint32_t row;
        uint16_t value;
    };
    const std::vector<bit_case> cases{
        {rom_arrangement::current, 0, 0, 0, 0, 0x0001},
        {rom_arrangement::current, 4, 1, 0, 0, 0x0200},    // i = 1 holds address 4
        {rom_arrangement::current, 1, 31, 15, 0, 0x1000},  // i = 4, h = 1
        {rom_arrangement::current, 2047, 6, 3, 255, 0x0080},
        {rom_arrangement::legacy, 256, 0, 0, 0, 0x0002},
        {rom_arrangement::legacy, 1792 + 9, 3, 1, 9, 0x8000},
    };
    for (const bit_case& c : cases) {
        SCOPED_TRACE(std::string(arrangement_name(c.arrangement)) + " word " + std::to_string(c.address) +
                     " bit " + std::to_string(c.bit));
        rom_words rom{};
        rom[c.address] = uint32_t{1} << c.bit;
        const auto slices = rom_slices(rom, c.arrangement);
        for (uint32_t m = 0; m < slice_count; ++m)
            for (uint32_t p = 0; p < slice_rows; ++p)
                ASSERT_EQ(slices[m][p], m == c.slice && p == c.row ? c.value : 0) << m << " " << p;
    }
}

// brampatch's table entry 16p + m is the legacy slice m at row p, for the
// fill image and for any other image alike.
TEST(LegacySlices, AreBrampatchsTables) {
    const bytes sample = sample_rom_image();
    std::array<uint8_t, 8192> sample_image{};
    std::copy(sample.begin(), sample.end(), sample_image.begin());
    auto tables = std::make_unique<bram_substituter>();
    subst_build_tables(*tables, sample_image);

    const auto fill = rom_slices(fill_rom_words(), rom_arrangement::legacy);
    const auto replacement = rom_slices(rom_words_from_image(sample), rom_arrangement::legacy);
    for (uint32_t m = 0; m < slice_count; ++m) {
        for (uint32_t p = 0; p < slice_rows; ++p) {
            ASSERT_EQ(fill[m][p], tables->ora16[16 * p + m]) << m << " " << p;
            ASSERT_EQ(replacement[m][p], tables->oro16[16 * p + m]) << m << " " << p;
        }
    }
}

// A BRAM position is taken as a copy of the slice it equals, which is only
// unambiguous because no two of the fill image's 32 slices are equal.
TEST(FillSlices, AreAllDifferent) {
    std::set<rom_slice> seen;
    for (const rom_arrangement arrangement : rom_arrangements)
        for (const rom_slice& s : rom_slices(fill_rom_words(), arrangement)) seen.insert(s);
    EXPECT_EQ(seen.size(), 2 * slice_count);
}

TEST(RomImage, IsLeastSignificantByteFirstAndZeroPadded) {
    const bytes fill = fill_image();
    const rom_words from_file = rom_words_from_image(fill);
    EXPECT_EQ(from_file, fill_rom_words());

    const rom_words short_image = rom_words_from_image({0x01, 0x02, 0x03, 0x04, 0x05});
    EXPECT_EQ(short_image[0], 0x04030201u);
    EXPECT_EQ(short_image[1], 0x00000005u);
    for (uint32_t a = 2; a < rom_word_count; ++a) ASSERT_EQ(short_image[a], 0u) << a;
}

}  // namespace

// The sixteen slices worked out together agree with each slice word on its own.
TEST(RomSlices, AgreeWithSliceWordOnAWholeImage) {
    const rom_words rom = rom_words_from_image(sample_rom_image());
    for (const rom_arrangement arrangement : rom_arrangements) {
        const auto slices = rom_slices(rom, arrangement);
        for (uint32_t m = 0; m < slice_count; ++m)
            for (uint32_t p = 0; p < slice_rows; ++p)
                ASSERT_EQ(slices[m][p], slice_word(rom, arrangement, m, p)) << m << " " << p;
    }
}
