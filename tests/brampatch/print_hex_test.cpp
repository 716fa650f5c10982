// The hex dump, row by row: address column, two groups of eight bytes, the
// text between bars, short last rows and addresses that wrap.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "harness.h"
#include "print-hex.h"

namespace {

struct hex_case {
    const char* name;
    bytes block;
    // Signed, so that a negative count can be tried.
    int count;
    int offset;
    uint32_t start;
    std::string rows;
};

// Offset 0 goes through print_hex and anything else through print_hex_offset, so one table covers
// both functions.
std::string dump(const hex_case& c) {
    testing::internal::CaptureStdout();
    const int result = c.offset == 0 ? print_hex(c.block.data(), c.count, c.start)
                                     : print_hex_offset(c.block.data(), c.count, c.offset, c.start);
    // The rows may still sit in the stdio buffer, so they are pushed out before the captured text
    // is collected.
    std::fflush(stdout);
    EXPECT_EQ(result, 0);
    return testing::internal::GetCapturedStdout();
}

// Values wrap after 0xFF, and an n of 0 or less gives an empty block.
bytes counting(uint8_t first, int n) {
    bytes b;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(first + i));
    return b;
}

TEST(PrintHex, PrintsRowsExactly) {
    // Row addresses are 32 bits wide: 0xFFFFFFF8 + 16 wraps to 00000008. With offset 32 and start
    // 0 the label is 00000020 while the first byte shown is still block[0]. The cases with a count
    // of 0 or -1 do hold a byte, so a row printed by mistake would show.
    const std::vector<hex_case> cases{
        {"a short row keeps the bar column aligned",
         {0x41, 0x00, 0x7F},
         3,
         0,
         0,
         "00000000 41 00 7f                                          |A..|\n"},
        {"seventeen bytes take a second row at start + 16", counting(0x30, 17), 17, 0, 0x100,
         "00000100 30 31 32 33 34 35 36 37  38 39 3a 3b 3c 3d 3e 3f  |0123456789:;<=>?|\n"
         "00000110 40                                                |@|\n"},
        {"addresses wrap past 0xffffffff; 0x7e is the last printable byte", counting(0x60, 32), 32, 0,
         0xFFFFFFF8,
         "fffffff8 60 61 62 63 64 65 66 67  68 69 6a 6b 6c 6d 6e 6f  |`abcdefghijklmno|\n"
         "00000008 70 71 72 73 74 75 76 77  78 79 7a 7b 7c 7d 7e 7f  |pqrstuvwxyz{|}~.|\n"},
        {"an offset moves the label, not the bytes; 0x20 is the first printable",
         {0x20, 0x21, 0x1F, 0x7E, 0x80},
         5,
         32,
         0,
         "00000020 20 21 1f 7e 80                                    | !.~.|\n"},
        {"a count of 0 prints nothing", {0x41}, 0, 0, 0, ""},
        {"a negative count prints nothing", {0x41}, -1, 0, 0, ""},
    };
    for (const hex_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dump(c), c.rows);
    }
}

}  // namespace
