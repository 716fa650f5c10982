// Numbers in romswap's messages: "0x" and lowercase hexadecimal, padded to a
// number of digits, exactly as printf's "0x%0*llx" prints them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "hex-text.h"

namespace {

TEST(HexText, PrintsAsPrintfDoes) {
    for (const uint64_t value : {uint64_t{0}, uint64_t{1}, uint64_t{0xF}, uint64_t{0x10}, uint64_t{0xABC},
                                 uint64_t{0x9E3779B9}, uint64_t{UINT32_MAX}, uint64_t{UINT64_MAX}}) {
        for (const int digits : {1, 2, 4, 8, 16, 17}) {
            char expected[40];
            std::snprintf(expected, sizeof expected, "0x%0*llx", digits, static_cast<unsigned long long>(value));
            EXPECT_EQ(hex_text(value, digits), expected) << value << " " << digits;
        }
        EXPECT_EQ(hex_text(value), hex_text(value, 1));
    }
}

}  // namespace
