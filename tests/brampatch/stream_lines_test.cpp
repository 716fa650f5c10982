// The lines brampatch and bramdump print as they walk a stream: a block's
// announcement and a trailer that is not 0x0000.
#include <gtest/gtest.h>

#include <string>

#include "ice40.h"
#include "stream-lines.h"

namespace {

// What the announcement of a block of the given size prints.
std::string announce(Ice40Bitstream& bs, ice40_op kind, uint32_t width, uint32_t height) {
    bs.current_width = width;
    bs.current_height = height;
    testing::internal::CaptureStdout();
    ice40_note_block(bs, kind);
    print_block_announcement(bs, kind);
    return testing::internal::GetCapturedStdout();
}

TEST(StreamLines, AnnouncementPrintsSigned) {
    Ice40Bitstream bs{};
    bs.current_bank = 2;
    bs.current_offset = 0x80;
    EXPECT_EQ(announce(bs, ice40_op::bram_data, 160, 256),
              "BRAM data (bank 2): 160 x 256 @ 0x00000080; 40960 bits = 5120 bytes\n");
    // Announcing leaves where the block goes as it was.
    EXPECT_EQ(bs.current_bank, 2u);
    EXPECT_EQ(bs.current_offset, 0x80u);

    // The counts print as signed ints.
    bs.current_bank = 0xFFFFFFFF;
    EXPECT_EQ(announce(bs, ice40_op::cram_data, 0x10000, 0x8000),
              "CRAM data (bank -1): 65536 x 32768 @ 0x00000080; -2147483648 bits = 268435456 bytes\n");
}

TEST(StreamLines, TrailerMessageOnlyForNonZeroBytes) {
    testing::internal::CaptureStdout();
    print_trailer(ice40_op::cram_data, 0, 0);
    print_trailer(ice40_op::cram_data, 0x00, 0x01);
    print_trailer(ice40_op::bram_data, 0xFF, 0x00);
    print_trailer(ice40_op::bram_data, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "expected 0x0000 after CRAM data, got 00 01\n"
              "expected 0x0000 after BRAM data, got ff 00\n");
}

}  // namespace
