// The CRC-16's block paths (tables, carry-less folding, and the choice
// between them) held to the bit-at-a-time definition at every length, start
// value and alignment.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "crc16.h"
#include "pattern.h"

namespace {

using bytes = std::vector<uint8_t>;

// The register as the stream's CRC is defined, one input bit per step.
uint16_t reference(uint16_t reg, const uint8_t* data, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        for (int bit = 7; bit >= 0; --bit) {
            const unsigned feedback = (reg >> 15 ^ data[i] >> bit) & 1u;
            reg = static_cast<uint16_t>(reg << 1 ^ (feedback != 0 ? 0x1021 : 0));
        }
    return reg;
}

bytes random_bytes(std::size_t count, uint32_t seed) {
    bytes data(count);
    for (auto& b : data) b = static_cast<uint8_t>((seed = xorshift32(seed)) >> 24);
    return data;
}

struct block_path {
    const char* name;
    uint16_t (*feed)(uint16_t, const uint8_t*, std::size_t);
};

std::vector<block_path> paths() {
    std::vector<block_path> list{{"table", crc16_feed_table}, {"chosen", crc16_feed}};
#if defined(__x86_64__)
    if (crc16_clmul_supported())
        list.push_back({"clmul", crc16_feed_clmul});
    else
        std::printf("this CPU has no carry-less multiplication: only the table path is checked\n");
#endif
    return list;
}

constexpr uint16_t start_values[] = {0x0000, 0xFFFF, 0x8000, 0x0001, 0x1D0F, 0xB5A3};

TEST(Crc16, CheckValueOfTheDigitsFromAReset) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(reference(crc16_reset, digits, sizeof digits), 0x29B1);
    EXPECT_EQ(crc16_byte(crc16_reset, '1'), reference(crc16_reset, digits, 1));
    for (const block_path& path : paths()) EXPECT_EQ(path.feed(crc16_reset, digits, sizeof digits), 0x29B1) << path.name;
}

// Lengths 0 to 600 cross every boundary of every path: under 16 bytes, single
// 16-byte folds, the 64-byte rounds and what is left after them.
TEST(Crc16, EveryPathAgreesWithTheDefinitionAtEveryLengthAndAlignment) {
    constexpr std::size_t longest = 600;
    const bytes data = random_bytes(longest + 16, 7);
    for (const block_path& path : paths())
        for (const std::size_t from : {0, 1, 3, 8, 15})
            for (const uint16_t start : start_values) {
                const uint8_t* block = data.data() + from;
                uint16_t expected = start;
                for (std::size_t length = 0; length <= longest; ++length) {
                    ASSERT_EQ(path.feed(start, block, length), expected)
                        << path.name << " from " << from << " start " << start << " length " << length;
                    if (length < longest) expected = reference(expected, block + length, 1);
                }
            }
}

// Long blocks, the way a whole stream goes through, and blocks of one byte
// value, whose folded accumulators are all ones or all zeros.
TEST(Crc16, EveryPathAgreesWithTheDefinitionOnLargeBlocks) {
    std::vector<bytes> blocks;
    for (const std::size_t size : {std::size_t{4096}, std::size_t{104090}, std::size_t{(1u << 20) + 13}})
        blocks.push_back(random_bytes(size, static_cast<uint32_t>(size)));
    blocks.push_back(bytes(10000, 0xFF));
    blocks.push_back(bytes(10000, 0x00));
    uint32_t seed = 99;
    for (const bytes& block : blocks) {
        const auto start = static_cast<uint16_t>((seed = xorshift32(seed)) >> 16);
        const uint16_t expected = reference(start, block.data(), block.size());
        for (const block_path& path : paths())
            EXPECT_EQ(path.feed(start, block.data(), block.size()), expected) << path.name << " " << block.size();
    }
}

}  // namespace
