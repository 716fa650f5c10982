// The list of a batch run: one variant a line, comments and blank lines
// skipped, a bad line reported with its number while the others stand.
#include <gtest/gtest.h>

#include "batch-list.h"

namespace {

TEST(BatchList, OneVariantALineWithItsLineNumber) {
    const auto list = parse_batch_list("# serials\n\nunit1.bin fw1.hex  font.hex\n\t unit2.bin\tfw2.hex font.hex\r\n   # done", 2);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].line, 3u);
    EXPECT_EQ(list[0].output, "unit1.bin");
    EXPECT_EQ(list[0].images, (std::vector<std::string>{"fw1.hex", "font.hex"}));
    EXPECT_EQ(list[1].line, 4u);
    EXPECT_EQ(list[1].output, "unit2.bin");
    EXPECT_EQ(list[1].images, (std::vector<std::string>{"fw2.hex", "font.hex"}));
    EXPECT_EQ(list[0].error + list[1].error, "");
}

TEST(BatchList, BadLinesAreVariantsWithTheirReason) {
    const auto list = parse_batch_list("a.bin\nb.bin x.hex y.hex\nc.bin z\x01.hex\nd.bin w.hex", 1);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].error, "1 file, expected the output and 1 image");
    EXPECT_EQ(list[1].error, "3 files, expected the output and 1 image");
    EXPECT_EQ(list[2].error, "a control character in a file name");
    EXPECT_EQ(list[3].error, "");
    EXPECT_EQ(list[3].output, "d.bin");
    EXPECT_EQ(list[2].line, 3u);
}

// A '#' starts a comment only as a line's first word; later it is a name.
// DEL is a control character like the C0 ones.
TEST(BatchList, WhatANameMayHold) {
    const auto list = parse_batch_list("v1.bin #2.bin\n  # v2.bin 2.bin\nv3.bin 3\x7f.bin\nv4.bin \xc3\xa9.bin\n", 1);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].error, "");
    EXPECT_EQ(list[0].output, "v1.bin");
    EXPECT_EQ(list[0].images, (std::vector<std::string>{"#2.bin"}));
    EXPECT_EQ(list[1].line, 3u);
    EXPECT_EQ(list[1].error, "a control character in a file name");
    EXPECT_EQ(list[2].error, "");
    EXPECT_EQ(list[2].images, (std::vector<std::string>{"\xc3\xa9.bin"}));
}

TEST(BatchList, EmptyListHasNoVariants) {
    EXPECT_TRUE(parse_batch_list("", 1).empty());
    EXPECT_TRUE(parse_batch_list("\n# nothing\n  \n", 3).empty());
}

}  // namespace
