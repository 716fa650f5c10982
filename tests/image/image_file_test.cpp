// ROM image files: the format chosen by name and first character, $readmemh
// text and Intel HEX read into the raw form, and each refusal with its line
// or byte offset.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"
#include "image-file.h"

namespace {

bytes text_bytes(const std::string& text) { return bytes(text.begin(), text.end()); }

TEST(ImageFormat, FollowsTheNameAndTheFirstCharacter) {
    struct format_case {
        const char* name;
        const char* content;
        image_format format;
    };
    const std::vector<format_case> cases{
        {"fw.ihx", "0011", image_format::intel_hex},
        {"dir.d/FW.IHEX", "", image_format::intel_hex},
        {"fw.hex", "  \n:00000001FF\n", image_format::intel_hex},
        {"fw.hex", "0011\n", image_format::readmemh},
        {"fw.mem", "", image_format::readmemh},
        {"fw.TXT", "// x\n", image_format::readmemh},
        {"fw.bin", ":00", image_format::raw},
        {"hex", "00", image_format::raw},
        {"fw.hex.bin", "00", image_format::raw},
    };
    for (const format_case& c : cases)
        EXPECT_EQ(image_format_of(c.name, text_bytes(c.content)), c.format) << c.name << " " << c.content;
}

TEST(ParseImage, ReadsEachFormatIntoTheRawForm) {
    struct image_case {
        const char* name;
        image_format format;
        rom_geometry g;
        std::string content;
        bytes image;
    };
    const std::vector<image_case> cases{
        {"raw, zero-padded",
         image_format::raw,
         {4, 12},
         std::string("\x01\x0f\x02", 3),
         {0x01, 0x0f, 0x02, 0, 0, 0, 0, 0}},
        {"readmemh with comments, separators and a jump",
         image_format::readmemh,
         {5, 12},
         "// boot\n1_23 /* two\nlines */ 0ab\n@4 fff//end\n",
         {0x23, 0x01, 0xab, 0x00, 0, 0, 0, 0, 0xff, 0x0f}},
        {"readmemh: leading zeros and upper case",
         image_format::readmemh,
         {2, 4},
         "0000F\r\n00\n",
         {0x0f, 0}},
        {"readmemh: a 40-bit word",
         image_format::readmemh,
         {1, 40},
         "12_3456_789a",
         {0x9a, 0x78, 0x56, 0x34, 0x12}},
        {"Intel HEX: base records, 03 and 05 ignored, bytes to words",
         image_format::intel_hex,
         {8, 16},
         ":0400000001020304F2\n:0400000500000000F7\n\n:020000020000FC\n:0200060011AA3D\n:00000001FF\n"
         ":01000000FF00\n",
         {0x01, 0x02, 0x03, 0x04, 0, 0, 0x11, 0xaa, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"Intel HEX: a linear base",
         image_format::intel_hex,
         {131072, 1},
         ":020000040001F9\n:0100050001F9\n",
         {}},
    };
    for (const image_case& c : cases) {
        SCOPED_TRACE(c.name);
        const image_result r = parse_image(c.format, text_bytes(c.content), c.g);
        ASSERT_EQ(r.error, "");
        ASSERT_EQ(r.image.size(), image_bytes(c.g));
        if (!c.image.empty()) {
            EXPECT_EQ(r.image, c.image);
        } else {
            EXPECT_EQ(r.image[0x10005], 1);
            EXPECT_EQ(std::count(r.image.begin(), r.image.end(), 0), 131071);
        }
    }
}

TEST(ParseImage, RefusesWithTheLineOrByteAndTheReason) {
    struct refusal {
        image_format format;
        rom_geometry g;
        std::string content;
        std::string error;
    };
    const std::vector<refusal> cases{
        {image_format::raw,
         {2, 16},
         "12345",
         "byte 4: more words than the ROM's 2 (4 bytes of 2 per word; the file has 5): check -g"},
        {image_format::raw,
         {3, 12},
         std::string("\x00\x0f\x00\x1f", 4),
         "byte 3: word 1 has bits above the 12-bit width (top byte 0x1f): check -g"},
        {image_format::readmemh,
         {2, 8},
         "01\n02\n03\n",
         "line 3: word 2 is beyond the ROM's 2 words (more words than the ROM has): check -g"},
        {image_format::readmemh,
         {4, 8},
         "@3 01\n@0 1 2\n3\n3",
         "line 4: word 3 written twice (the data overlaps itself)"},
        {image_format::readmemh,
         {4, 10},
         "3ff\n400\n",
         "line 2: word '400' has bits above the 10-bit width: check -g"},
        {image_format::readmemh,
         {4, 8},
         "1\n\n x1",
         "line 3: 'x1' has x or z digits: every bit of a ROM word must be known"},
        {image_format::readmemh,
         {4, 8},
         "1\nzz",
         "line 2: 'zz' has x or z digits: every bit of a ROM word must be known"},
        {image_format::readmemh, {4, 8}, "1 1g", "line 1: '1g' is not a hex word"},
        {image_format::readmemh, {4, 8}, "@0g", "line 1: '@0g' is not a hex address"},
        {image_format::readmemh, {4, 8}, "1\n@ 2", "line 2: '@' has no hex digits"},
        {image_format::readmemh, {4, 8}, "1\n/* 2\n\n", "line 2: comment '/*' is never closed"},
        {image_format::intel_hex, {4, 8}, ":00000001FF\n0102", ""},
        {image_format::intel_hex,
         {4, 8},
         "\n0102\n",
         "line 2: not an Intel HEX record: it does not start with ':'"},
        {image_format::intel_hex,
         {4, 8},
         ":0100000001FE\n:0100000002FE\n",
         "line 2: bad checksum 0xfe, expected 0xfd: the record is damaged; write the file again"},
        {image_format::intel_hex,
         {4, 8},
         ":0200000001FE\n",
         "line 1: bad record: it announces 2 data bytes and holds 1"},
        {image_format::intel_hex, {4, 8}, ":010000000\n", "line 1: bad record: an odd number of hex digits"},
        {image_format::intel_hex,
         {4, 8},
         ":00000001\n",
         "line 1: bad record: shorter than the 5 bytes of an empty one"},
        {image_format::intel_hex, {4, 8}, ":01000000G1FE\n", "line 1: bad record: 'G1' is not a hex byte"},
        {image_format::intel_hex, {4, 8}, ":0100000606F3\n", "line 1: bad record: unknown record type 0x6"},
        {image_format::intel_hex,
         {4, 8},
         ":0100000200FD\n",
         "line 1: bad record: type 0x2 needs 2 data bytes"},
        {image_format::intel_hex,
         {4, 8},
         ":0100040001FA\n",
         "line 1: byte address 0x4: word 4 is beyond the ROM's 4 words (more words than the ROM has): check "
         "-g"},
        {image_format::intel_hex,
         {4, 16},
         ":020002000102F9\n:0100030003F9\n",
         "line 2: byte address 0x3 written twice (the data overlaps itself)"},
        {image_format::intel_hex,
         {4, 9},
         ":0400000001010102F7\n",
         "line 1: byte address 0x3: word 1 has bits above the 9-bit width (top byte 0x2): check -g"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.content);
        const image_result r = parse_image(c.format, text_bytes(c.content), c.g);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.image.empty(), !c.error.empty());
    }
}

}  // namespace
