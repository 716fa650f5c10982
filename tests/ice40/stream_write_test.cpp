// The stream written back after a patch: every CRC check value recomputed
// from the reset before it, the register taken up in front of the changes.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "harness.h"
#include "memory-streams.h"
#include "stream-write.h"

namespace {

// write_stream's output in memory.
bytes written_stream(bytes& stream, const stream_map& map, const std::vector<byte_range>& changes,
                     crc_count& count) {
    char* buffer = nullptr;
    std::size_t size = 0;
    {
        const auto out = irw_adopt(open_memstream(&buffer, &size));
        count = write_stream(stream, map, *out, changes);
        EXPECT_TRUE(irw_flush(*out));
    }
    const bytes written(buffer, buffer + size);
    std::free(buffer);
    return written;
}

TEST(WriteStream, RecomputesEachCheckFromThePrecedingReset) {
    // Stored values zeroed; after wakeup a byte pattern that looks like a
    // check is copied as it is.
    bytes stream{0xFF, 0x00, 0x00, 0xFF, 0x7E, 0xAA,
                 0x99, 0x7E, 0x22, 0x00, 0x00,  // 8: before any reset, from a register of 0
                 0x01, 0x05,                    // 11
                 0x11, 0x01,                    // 13
                 0x22, 0x00, 0x00,              // 15
                 0x01, 0x05,                    // 18
                 0x51, 0x00,                    // 20
                 0x22, 0xA1, 0x42,              // 22: already right
                 0x01, 0x06,                    // 25
                 0x00, 0x22, 0x00, 0x00};
    stream_map map;
    map.crc_resets = {13, 20};
    map.crc_values = {9, 16, 23};
    map.end = 27;
    bytes expected = stream;
    expected[9] = 0x41, expected[10] = 0xAF;
    expected[16] = 0x8F, expected[17] = 0xDE;

    const bytes given = stream;
    crc_count count;
    EXPECT_EQ(written_stream(stream, map, whole_stream, count), expected);
    EXPECT_EQ(stream, given);
    EXPECT_EQ(count.rewritten, 3u);
    EXPECT_EQ(count.changed, 2u);

    // With the register noted at byte 21 (after the reset at 20), a change
    // from byte 21 on is written from there: the values in front of it are
    // the stored ones. A register noted before any reset is not taken up.
    map.bram_blocks = {{0, 1, 1, 0, 11, 0x1234, false},
                       {0, 1, 1, 0, 21, crc16_feed(0xFFFF, &expected[20], 1), true}};
    stream = expected;
    stream[23] = 0;
    EXPECT_EQ(written_stream(stream, map, {{23, 23}}, count), expected);
    EXPECT_EQ(count.rewritten, 3u);
    EXPECT_EQ(count.changed, 1u);
    // Given a wrong register, the write shows that it took it up.
    map.bram_blocks[1].crc = 0;
    EXPECT_NE(written_stream(stream, map, {{23, 23}}, count), expected);
    // It is not taken up behind a change in front of it, here bytes 19 to
    // 22, across the reset at 20; it is when the change lies wholly in
    // front of that reset (byte 16): from the reset on, the output is the
    // input, and the wrong register shows.
    EXPECT_EQ(written_stream(stream, map, {{19, 22}}, count), expected);
    EXPECT_NE(written_stream(stream, map, {{16, 16}}, count), expected);
}

// A check value counts as changed when either of its two bytes differs from
// the stored one, the other byte matching or not.
TEST(WriteStream, CountsAValueChangedInOneByteOnly) {
    // The reset covers 0x11 0x01 0x22; the right value behind them is 0x8F 0xDE.
    const bytes right{0xFF, 0x00, 0x00, 0xFF, 0x7E, 0xAA, 0x99, 0x7E, 0x01, 0x05, 0x11, 0x01, 0x22, 0x8F, 0xDE};
    stream_map map;
    map.crc_resets = {10};
    map.crc_values = {13};
    for (const auto& [stored, changed] : std::vector<std::pair<std::array<uint8_t, 2>, uint32_t>>{
             {{0x8F, 0xDE}, 0}, {{0x8F, 0x00}, 1}, {{0x00, 0xDE}, 1}, {{0xDE, 0x8F}, 1}}) {
        SCOPED_TRACE(stored[0] << 8 | stored[1]);
        bytes stream = right;
        stream[13] = stored[0];
        stream[14] = stored[1];
        memory_output out;
        const crc_count count = write_stream(stream, map, *out.stream);
        EXPECT_EQ(out.take(), right);
        EXPECT_EQ(count.rewritten, 1u);
        EXPECT_EQ(count.changed, changed);
    }
}

}  // namespace
