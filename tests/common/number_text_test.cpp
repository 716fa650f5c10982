// Numbers read from text and number-range lists written, as the messages
// and the command line use them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "number-ranges.h"
#include "parse-number.h"

namespace {

TEST(NumberText, DecimalOr0xWholeTextOnly) {
    struct number_case {
        const char* text;
        number_text read;
        uint64_t value;
    };
    const number_case cases[]{
        {"0", number_text::number, 0},
        {"4096", number_text::number, 4096},
        {"0x1F", number_text::number, 31},
        {"0XfF", number_text::number, 255},
        {"18446744073709551615", number_text::number, UINT64_MAX},
        {"0xffffffffffffffff", number_text::number, UINT64_MAX},
        {"18446744073709551616", number_text::too_large, UINT64_MAX},
        {"0x10000000000000000", number_text::too_large, UINT64_MAX},
        {"", number_text::not_a_number, 7},
        {"0x", number_text::not_a_number, 7},
        {"-1", number_text::not_a_number, 7},
        {"+1", number_text::not_a_number, 7},
        {" 1", number_text::not_a_number, 7},
        {"1 ", number_text::not_a_number, 7},
        {"12a", number_text::not_a_number, 7},
        {"0x0x1", number_text::not_a_number, 7},
    };
    for (const number_case& c : cases) {
        SCOPED_TRACE(c.text);
        uint64_t value = 7;
        EXPECT_EQ(read_decimal_or_hex(c.text, value), c.read);
        if (c.read != number_text::not_a_number) {
            EXPECT_EQ(value, c.value);
        }
    }
    uint64_t value = 0;
    EXPECT_EQ(read_number("0x10", 10, value), number_text::not_a_number);
    EXPECT_EQ(read_number("ff", 16, value), number_text::number);
    EXPECT_EQ(value, 255u);
}

TEST(NumberText, RangesJoinConsecutiveNumbers) {
    EXPECT_EQ(number_ranges({}), "");
    EXPECT_EQ(number_ranges({0, 3, 4, 7}), "0, 3-4, 7");
    EXPECT_EQ(number_ranges({0, 2, 3}, 256, 767), "0-255, 512-767");
    // The last range stops at the limit: a depth that is no multiple of the step.
    EXPECT_EQ(number_ranges({0, 1}, 256, 299), "0-299");
    EXPECT_EQ(number_ranges({1}, 256, 256), "256");
}

}  // namespace
