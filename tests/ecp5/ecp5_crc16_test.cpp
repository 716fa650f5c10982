// The stream's CRC-16 against the published check value of its parameters
// (CRC-16 of polynomial 0x8005, initial value 0, not reflected: "123456789"
// gives 0xFEE8), and the table against the bitwise definition.
#include <gtest/gtest.h>

#include <string_view>

#include "ecp5/crc16.h"

namespace {

TEST(Ecp5Crc16, GivesThePublishedCheckValue) {
    constexpr std::string_view text = "123456789";
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    EXPECT_EQ(ecp5::crc16_feed(ecp5::crc16_reset, bytes), 0xFEE8);
}

TEST(Ecp5Crc16, TheTableIsTheBitwiseDefinition) {
    for (unsigned reg = 0; reg < 0x10000; reg += 0x0101)
        for (unsigned byte = 0; byte < 256; ++byte)
            ASSERT_EQ(ecp5::crc16_byte(static_cast<uint16_t>(reg), static_cast<uint8_t>(byte)),
                      ecp5::crc16_bitwise(static_cast<uint16_t>(reg), static_cast<uint8_t>(byte)));
}

}  // namespace
