// ROM image files: the format chosen by content and name, each format read
// into the raw form (with --base and --big-endian), each refusal with its
// line or offset and reason, and every writer read back by its reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <tuple>

#include "families.h"
#include "harness.h"
#include "image-file.h"
#include "pattern.h"

namespace {

// Drives the ROM image code from both ends: choose_image_format picks a format, parse_image turns
// file bytes into an image and a count of words given, and write_image goes the other way. Most
// tests are tables of rows, each with a geometry, the content and either the expected image or the
// exact message. ELF inputs are built in memory by two helpers, one with program headers only and
// one with section headers too, and the second kind is also compared with objcopy where the build
// names one. Results carry their failure as text, so an empty error is checked before an image is
// relied on.
bytes text_bytes(const std::string& text) { return bytes(text.begin(), text.end()); }

TEST(ImageFormat, FollowsTheContentThenTheName) {
    // For a row with an error, the format column is only a filler: the loop compares the format
    // when no error is expected.
    struct format_case {
        const char* name;
        std::string content;
        image_format format;
        std::string error;
    };
    // The length is given because the second byte is zero; built from the bare literal, the string
    // would end after one byte.
    const std::string sync("\xff\x00\x00\xff\x7e\xaa\x99\x7e", 8);
    // The rows pin down which clue wins. Only the last extension counts (fw.hex.bin is raw), and a
    // name without a dot has none (hex is raw). S-record text needs every filled line to be a
    // record: with 0000 on its second line it is just text. The synchronisation word is found at
    // byte 4 or 0, but at 256 + 4 = 260 in late.bin it no longer matters.
    const std::vector<format_case> cases{
        {"fw.ihx", "0011", image_format::intel_hex, ""},
        {"dir.d/FW.IHEX", "", image_format::intel_hex, ""},
        {"fw.hex", "  \n:00000001FF\n", image_format::intel_hex, ""},
        {"fw.hex", "0011\n", image_format::readmemh, ""},
        {"fw.mem", "", image_format::readmemh, ""},
        {"fw.TXT", "// x\n", image_format::readmemh, ""},
        {"fw.srec", "", image_format::srec, ""},
        {"fw.S19", "", image_format::srec, ""},
        {"fw.elf", "", image_format::elf, ""},
        {"hex", std::string("\x00\x01", 2), image_format::raw, ""},
        {"fw.hex.bin", std::string("\x80", 1), image_format::raw, ""},
        // Content before names.
        {"fw.bin", std::string("\x7f" "ELF\x01\x01", 6), image_format::elf, ""},
        {"fw.hex", std::string("\x7f" "ELF", 4), image_format::elf, ""},
        {"fw.vh", "S00600004844521B\n\nS9030000FC\n", image_format::srec, ""},
        {"fw.hex", " S1030000FC\r\n", image_format::srec, ""},
        {"fw.bin", "S1030000FC\n0000\n", image_format::raw,
         "looks like text, not raw bytes: --format readmemh (or readmemb) reads it, --format raw reads it as raw "
         "bytes"},
        {"fw.dat", "0011\n2233\n", image_format::raw,
         "looks like text, not raw bytes: --format readmemh (or readmemb) reads it, --format raw reads it as raw "
         "bytes"},
        {"fw.init", ":00000001FF\n", image_format::raw,
         "looks like Intel HEX, not raw bytes: --format ihex reads it, --format raw reads it as raw bytes"},
        {"top.bin", sync + "\x01", image_format::raw,
         "looks like an iCE40 configuration stream (its synchronisation word at byte 4), not a ROM image: "
         "are TOP and ROM the other way round? (--format raw reads it as raw bytes all the same)"},
        {"multi.hex", sync.substr(4), image_format::raw,
         "looks like an iCE40 configuration stream (its synchronisation word at byte 0), not a ROM image: "
         "are TOP and ROM the other way round? (--format raw reads it as raw bytes all the same)"},
        {"late.bin", std::string(256, '\x01') + sync, image_format::raw, ""},
    };
    for (const format_case& c : cases) {
        const format_choice choice = choose_image_format(c.name, text_bytes(c.content), family_looks());
        EXPECT_EQ(choice.error, c.error) << c.name << " " << c.content;
        // A refused choice has no format worth comparing, so only its message counts.
        if (c.error.empty()) {
            EXPECT_EQ(choice.format, c.format) << c.name << " " << c.content;
        }
    }
}

// Each option name goes to a format and back to the same name, so the two lookups cannot drift
// apart for these six.
TEST(ImageFormat, NamesOfTheFormatOption) {
    for (const char* name : {"raw", "readmemh", "readmemb", "ihex", "srec", "elf"}) {
        const auto format = image_format_named(name);
        // ends the test when the name is unknown, because the next line dereferences the optional.
        ASSERT_TRUE(format) << name;
        EXPECT_STREQ(image_format_name(*format), name);
    }
    // The file extension hex is not an option name: content decides between Intel HEX and readmemh
    // for such a file, so the option has to say which.
    EXPECT_FALSE(image_format_named("hex"));
    EXPECT_FALSE(image_format_named(""));
}

// An ELF file of the given class and byte order with the given program
// headers, each {type, offset, physical address, file size}, and data after.
bytes elf_file(bool wide, bool big, const std::vector<std::array<uint64_t, 4>>& segments, const bytes& data) {
    // Sizes for the two ELF classes: addresses and offsets take 4 or 8 bytes, the ELF header 52 or
    // 64 and a program header 32 or 56. A row's data thus starts at 52 + 32 * n or 64 + 56 * n for
    // n segments, and the offsets in the tables are worked out from that.
    const std::size_t word = wide ? 8 : 4;
    const std::size_t header = wide ? 64 : 52;
    const std::size_t entry = wide ? 56 : 32;
    // Zero-filled, so each field not set below reads as 0. That includes the section header
    // fields: these files have program headers only.
    bytes file(header + entry * segments.size());
    // Writes the low size bytes of value in the file's byte order: 0x1234 in two bytes becomes 34
    // 12 in a little-endian file and 12 34 in a big-endian one. The place must already exist, as
    // nothing here grows the file.
    auto put = [&](std::size_t at, uint64_t value, std::size_t size) {
        for (std::size_t k = 0; k < size; ++k) file[at + k] = static_cast<uint8_t>(value >> (8 * (big ? size - 1 - k : k)));
    };
    file[0] = 0x7F, file[1] = 'E', file[2] = 'L', file[3] = 'F';
    // Byte 4 gives the class and byte 5 the byte order, which a reader needs before it can read
    // any wider field; byte 6 is the version.
    file[4] = wide ? 2 : 1, file[5] = big ? 2 : 1, file[6] = 1;
    // The program headers follow the ELF header directly, so their offset equals the header's
    // size.
    put(wide ? 32 : 28, header, word);
    put(wide ? 54 : 42, entry, 2);
    put(wide ? 56 : 44, segments.size(), 2);
    // The two classes order the fields differently: the 64-bit form has its flags right after the
    // type, so the file offset moves from 4 to 8 and the other fields follow.
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const std::size_t at = header + k * entry;
        put(at, segments[k][0], 4);
        put(at + (wide ? 8 : 4), segments[k][1], word);
        put(at + (wide ? 16 : 8), 0xdead0000, word);  // the virtual address, which is not read
        put(at + (wide ? 24 : 12), segments[k][2], word);
        put(at + (wide ? 32 : 16), segments[k][3], word);
        put(at + (wide ? 40 : 20), segments[k][3] + 64, word);  // memory size: .bss beyond the file bytes
    }
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

TEST(ParseImage, ReadsEachFormatIntoTheRawForm) {
    // The image is in raw form: each word takes whole bytes, the least significant first, so 4
    // words of 12 bits fill 8 bytes. Words the file does not give are 0 in the image.
    struct image_case {
        const char* name;
        image_format format;
        rom_geometry g;
        std::string content;
        bytes image;
        // Counts distinct words that the file gave, not the depth: a word written twice counts
        // once, and a word given only in part still counts.
        uint32_t words_given;
        // Rows that leave this out run with the defaults; the others name a format, a base address
        // and the byte order, with no format set in any of them.
        image_settings settings{};
    };
    // Three program headers put the data at 52 + 3 * 32 = 148. The segments are listed with the
    // higher address first, so placing goes by address and not by order. Read at base 0x80000000,
    // bytes 0 to 2 and 4 to 5 are given, which touches words 0, 1 and 2 of 16 bits.
    const bytes two_segments = elf_file(false, false, {{1, 148, 0x80000004, 2}, {4, 0, 0, 0}, {1, 150, 0x80000000, 3}},
                                        {0x11, 0x12, 0x21, 0x22, 0x23});
    // Data starts at 64 + 2 * 56 = 176. The second segment has no file bytes, so its address past
    // the 4-byte ROM is no error. The ELF's byte order applies to its headers: the bytes 0a 0b
    // arrive in the image in file order.
    const bytes wide_big = elf_file(true, true, {{1, 176, 0x20000002, 2}, {1, 176, 0x20000010, 0}}, {0x0a, 0x0b});
    // Some rows traced: "1 2", then "@0 3", gives words 0 and 1, with word 0 ending as 3 and a
    // count of 2. The Intel HEX record at 0xFFFF with base 0xFFFF puts aa at byte 0 and bb, at
    // 0x10000, at byte 1. The S2 record at 0x010001 with base 0x10000 lands in byte 1. With most
    // significant byte first, the raw bytes 01 02 03 of a 24-bit word are stored as 03 02 01.
    const std::vector<image_case> cases{
        {"raw, zero-padded", image_format::raw, {4, 12}, std::string("\x01\x0f\x02\x00", 4),
         {0x01, 0x0f, 0x02, 0, 0, 0, 0, 0}, 2},
        {"raw, most significant byte first", image_format::raw, {2, 24}, "\x01\x02\x03\x04\x05\x06",
         {0x03, 0x02, 0x01, 0x06, 0x05, 0x04}, 2, {std::nullopt, 0, true}},
        {"readmemh with comments, separators and a jump", image_format::readmemh, {5, 12},
         "// boot\n1_23 /* two\nlines */ 0ab\n@4 fff/* end */\n", {0x23, 0x01, 0xab, 0x00, 0, 0, 0, 0, 0xff, 0x0f},
         3},
        {"readmemh: leading zeros, upper case, a leading '_'", image_format::readmemh, {2, 4}, "0000F\r\n_00\n",
         {0x0f, 0}, 2},
        {"readmemh: a 40-bit word", image_format::readmemh, {1, 40}, "12_3456_789a",
         {0x9a, 0x78, 0x56, 0x34, 0x12}, 1},
        {"readmemh: a word written again, the later one kept", image_format::readmemh, {4, 8}, "1 2\n@0 3",
         {3, 2, 0, 0}, 2},
        {"readmemh: comments at a word's end and after the last word", image_format::readmemh, {2, 8},
         "1/*one*/2 //end\n// more\n/* and more", {1, 2}, 2},
        {"readmemh: a jump past the end and back on the same line", image_format::readmemh, {2, 8}, "@9 @1 5\n",
         {0, 5}, 1},
        {"readmemb", image_format::readmemb, {3, 10}, "11_1111_1111 // all\n@2 10\n", {0xff, 0x03, 0, 0, 2, 0}, 2},
        {"Intel HEX: base records, 03 and 05 ignored, bytes to words", image_format::intel_hex, {8, 16},
         ":0400000001020304F2\n:0400000500000000F7\n\n:020000020000FC\n:0200060011AA3D\n:00000001FF\n\n",
         {0x01, 0x02, 0x03, 0x04, 0, 0, 0x11, 0xaa, 0, 0, 0, 0, 0, 0, 0, 0}, 3},
        {"Intel HEX at --base, most significant byte first", image_format::intel_hex, {2, 16},
         ":0200000480007A\n:0400000001020304F2\n:00000001FF\n", {0x02, 0x01, 0x04, 0x03}, 2,
         {std::nullopt, 0x80000000, true}},
        {"Intel HEX: a record past 64 KiB without a segment base runs on", image_format::intel_hex, {2, 8},
         ":02FFFF00AABB9B\n:00000001FF\n", {0xaa, 0xbb}, 2, {std::nullopt, 0xFFFF, false}},
        {"S-records: header, S1 data, count, end", image_format::srec, {4, 8},
         "S00600004844521B\nS1060001A1A2A312\nS5030001FB\nS9030000FC\n", {0, 0xa1, 0xa2, 0xa3}, 3},
        {"S-records without an end record, their count verifying every data record (srec_cat's)", image_format::srec,
         {4, 8}, "S00600004844521B\nS1060001A1A2A312\nS5030001FB\n", {0, 0xa1, 0xa2, 0xa3}, 3},
        {"S-records: S3 at --base", image_format::srec, {2, 16}, "S30780000002BBCCEF\nS705800000007A\n",
         {0, 0, 0xbb, 0xcc}, 1, {std::nullopt, 0x80000000, false}},
        {"S-records: S2", image_format::srec, {2, 8}, "S2050100010FE9\nS804000000FB\n", {0, 0x0f}, 1,
         {std::nullopt, 0x10000, false}},
        {"ELF32 little-endian: PT_LOAD file bytes at their physical addresses", image_format::elf, {4, 16},
         std::string(two_segments.begin(), two_segments.end()), {0x21, 0x22, 0x23, 0, 0x11, 0x12, 0, 0}, 3,
         {std::nullopt, 0x80000000, false}},
        {"ELF64 big-endian", image_format::elf, {2, 16}, std::string(wide_big.begin(), wide_big.end()),
         {0, 0, 0x0a, 0x0b}, 1, {std::nullopt, 0x20000000, false}},
    };
    for (const image_case& c : cases) {
        SCOPED_TRACE(c.name);
        const image_result r = parse_image(c.format, text_bytes(c.content), c.g, c.settings);
        // An unexpected refusal ends the test here, with its text shown, before the image is
        // compared.
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.image, c.image);
        EXPECT_EQ(r.words_given, c.words_given);
    }
}

TEST(ParseImage, RefusesWithTheLineOrByteAndTheReason) {
    // An empty expected error would mean that the row must be accepted; the check on the image in
    // the loop below is written for both cases.
    struct refusal {
        image_format format;
        rom_geometry g;
        std::string content;
        std::string error;
        image_settings settings{};
    };
    // Lines count from 1, and bytes and words from 0. Raw "12345" for two 16-bit words is refused
    // at byte 4, the first byte past 2 * 2. A 12-bit word may have at most 0x0f in its top byte,
    // and that byte is at offset 3 or, most significant first, at offset 2. For the Intel HEX
    // checksum, 01 + 02 = 03, whose two's complement is fd; for the S-record, 04 + aa = ae, whose
    // complement is 51.
    const std::vector<refusal> cases{
        {image_format::raw, {2, 16}, "12345",
         "byte 4: more words than the ROM's 2 (4 bytes of 2 per word; the file has 5): check -g"},
        {image_format::raw, {3, 12}, std::string("\x00\x0f\x00\x1f", 4),
         "byte 3: word 1 has bits above the 12-bit width (top byte 0x1f): check -g"},
        {image_format::raw, {3, 12}, std::string("\x00\x0f\x1f\x00", 4),
         "byte 2: word 1 has bits above the 12-bit width (top byte 0x1f): check -g", {std::nullopt, 0, true}},
        {image_format::raw, {3, 12}, "", "empty: a raw image holds at least one word"},
        {image_format::raw, {4, 24}, "12345", "5 bytes, not a whole number of 3-byte words (the last word has 2)"},
        // $readmemh and $readmemb where yosys reads them otherwise than they say, or refuses.
        {image_format::readmemh, {2, 8}, "01\n02\n03\n",
         "line 3: yosys stops reading before '03': it stops once it has written the ROM's last word (word 1, "
         "line 2)"},
        {image_format::readmemh, {8, 8}, "@7 1 @0 2",
         "line 1: yosys stops reading before '@0': it stops once it has written the ROM's last word (word 7, "
         "line 1)"},
        {image_format::readmemh, {8, 8}, "@9\n@0 5",
         "line 2: yosys stops reading before '@0': it stops at the end of line 1, where the address (word 9) is "
         "past the ROM's last word"},
        {image_format::readmemh, {4, 8}, "@4\n@0 12\n",
         "line 2: yosys stops reading before '@0': it stops at the end of line 1, where the address (word 4) is "
         "past the ROM's last word"},
        {image_format::readmemh, {8, 8}, "@9 /* a\n */ @0 5",
         "line 2: yosys stops reading before '@0': it stops at the end of line 1, where the address (word 9) is "
         "past the ROM's last word"},
        {image_format::readmemh, {8, 8}, "@8 1",
         "line 1: word 8 is beyond the ROM's 8 words (more words than the ROM has; yosys would drop the word): "
         "check -g"},
        {image_format::readmemh, {8, 8}, "1// first word",
         "line 1: '1//': yosys reads '//' as a comment only where a word starts; here it is part of the word"},
        {image_format::readmemh, {8, 8}, "1 /*/ 2 */",
         "line 1: '/*/': yosys ends the comment right there, taking its '*/' as the close"},
        {image_format::readmemh, {8, 8}, "//* 1\n2 */ 3",
         "line 1: '/*' inside a '//' comment: yosys opens a block comment there, which runs on past the end of "
         "the line"},
        {image_format::readmemh, {8, 8}, "1 // see /* below\n2",
         "line 1: '/*' inside a '//' comment: yosys opens a block comment there, which runs on past the end of "
         "the line"},
        {image_format::readmemh, {8, 8}, "1\v2",
         "line 1: '1\\x0b2': yosys takes a vertical tab as part of the word, not as white space"},
        {image_format::readmemh, {8, 8}, "1\n\f",
         "line 2: '\\x0c': yosys takes a form feed as part of the word, not as white space"},
        {image_format::readmemh, {8, 8}, "1 _", "line 1: '_' has no digits (yosys reads it as 0)"},
        {image_format::readmemh, {8, 8}, "1 */", "line 1: '*/' is not a hex word"},
        {image_format::readmemh, {8, 8}, std::string("0\0" "1", 3), "line 1: '0\\x001' is not a hex word"},
        {image_format::readmemh, {8, 8}, "@1_0 5", "line 1: '@1_0': yosys cannot read an address with '_' in it"},
        {image_format::readmemh, {8, 8}, "@0x3 5", "line 1: '@0x3' is not a hex address"},
        {image_format::readmemh, {8, 8}, "@-1 5", "line 1: '@-1' is not a hex address"},
        {image_format::readmemh, {8, 8}, "@100000000 5",
         "line 1: word 4294967296 is beyond the ROM's 8 words (more words than the ROM has; yosys would drop "
         "the word): check -g"},
        {image_format::readmemh, {8, 8}, "@10000000000000000 5",
         "line 1: address '@10000000000000000' is beyond the ROM's 8 words: check -g"},
        {image_format::readmemh, {4, 10}, "3ff\n400\n",
         "line 2: word '400' has bits above the 10-bit width (yosys would cut it to the width): check -g"},
        {image_format::readmemh, {4, 8}, "1\n\n x1",
         "line 3: 'x1' has x or z digits: every bit of a ROM word must be known"},
        {image_format::readmemh, {4, 8}, "1\n?", "line 2: '?' has x or z digits: every bit of a ROM word must be known"},
        {image_format::readmemh, {4, 8}, "1 1g", "line 1: '1g' is not a hex word"},
        {image_format::readmemh, {4, 8}, "1\n@ 2", "line 2: '@' without an address"},
        {image_format::readmemh, {4, 8}, "1\n/* 2\n\n", "line 2: comment '/*' is never closed"},
        {image_format::readmemb, {4, 8}, "1 2", "line 1: '2' is not a binary word (yosys refuses the digit '2' in "
                                               "$readmemb)"},
        {image_format::readmemb, {4, 8}, "1 g", "line 1: 'g' is not a binary word"},
        {image_format::readmemb, {4, 8}, "111111111",
         "line 1: word '111111111' has bits above the 8-bit width (yosys would cut it to the width): check -g"},
        // Intel HEX.
        {image_format::intel_hex, {4, 8}, ":00000001FF\n0102",
         "line 2: a record after the end-of-file record of line 1 (two files joined?)"},
        {image_format::intel_hex, {4, 8}, ":0100000001FE\n",
         "no end-of-file record (:00000001FF): the file was cut short"},
        {image_format::intel_hex, {4, 8}, ":0100000101FD\n", "line 1: bad record: the end-of-file record holds data"},
        {image_format::intel_hex, {4, 8}, "\n0102\n", "line 2: not an Intel HEX record: it does not start with ':'"},
        {image_format::intel_hex, {4, 8}, ":0100000001FE\n:0100000002FE\n",
         "line 2: bad checksum 0xfe, expected 0xfd: the record is damaged; write the file again"},
        {image_format::intel_hex, {4, 8}, ":0200000001FE\n", "line 1: bad record: it announces 2 data bytes and holds 1"},
        {image_format::intel_hex, {4, 8}, ":02000000010209F2\n", "line 1: bad record: it announces 2 data bytes and holds 3"},
        // A segment base and a linear base in one file: objcopy adds them, other tools keep the last.
        {image_format::intel_hex, {4, 8}, ":020000021000EC\n:0100000001FE\n:020000040001F9\n:00000001FF\n",
         "line 3: an extended linear address record (type 0x4), and line 1 gave an extended segment address "
         "record (type 0x2): tools read a file that mixes the two differently; write it with one kind"},
        {image_format::intel_hex, {32, 8}, ":020000021000EC\n:02FFFF00AABB9B\n:00000001FF\n",
         "line 2: a data record that runs past the end of its 64 KiB segment (a type 0x2 base): tools read its last "
         "bytes at different addresses; write it in two records"},
        {image_format::intel_hex, {4, 8}, ":020000040000FA\n:020000040000FA\n:0100000001FE\n:020000020000FC\n:00000001FF\n",
         "line 4: an extended segment address record (type 0x2), and line 1 gave an extended linear address "
         "record (type 0x4): tools read a file that mixes the two differently; write it with one kind"},
        {image_format::intel_hex, {4, 8}, ":010000000\n", "line 1: bad record: an odd number of hex digits"},
        {image_format::intel_hex, {4, 8}, ":00000001\n", "line 1: bad record: shorter than the 5 bytes of an empty one"},
        {image_format::intel_hex, {4, 8}, ":01000000G1FE\n", "line 1: bad record: 'G1' is not a hex byte"},
        {image_format::intel_hex, {4, 8}, ":0100000606F3\n", "line 1: bad record: unknown record type 0x6"},
        {image_format::intel_hex, {4, 8}, ":0100000200FD\n", "line 1: bad record: type 0x2 needs 2 data bytes"},
        {image_format::intel_hex, {4, 8}, ":0100030001FB\n:0100040001FA\n:00000001FF\n",
         "line 2: byte address 0x4: word 4 is beyond the ROM's 4 words (more words than the ROM has): check -g"},
        {image_format::intel_hex, {4, 16}, ":020002000102F9\n:0100030003F9\n:00000001FF\n",
         "line 2: byte address 0x3 written twice (the data overlaps itself; line 1 gave it first)"},
        {image_format::intel_hex, {4, 9}, ":0400000001010102F7\n:00000001FF\n",
         "line 1: byte address 0x3: word 1 has bits above the 9-bit width (top byte 0x2): check -g"},
        {image_format::intel_hex, {2, 16}, ":0200000480007A\n:0400100001020304E2\n:00000001FF\n",
         "all the data lies above the ROM's 4 bytes at 0x0 to 0x3: the lowest byte address is 0x80000010 (line "
         "2); --base 0x80000010 makes it word 0"},
        {image_format::intel_hex, {2, 16}, ":0400000001020304F2\n:00000001FF\n",
         "line 1: byte address 0x0 is below the ROM's 4 bytes at 0x2 to 0x5 (--base 0x2 is word 0)",
         {std::nullopt, 2, false}},
        // S-records.
        {image_format::srec, {4, 8}, "S1040000AA51\n", "no termination record (S7, S8 or S9): the file was cut short"},
        {image_format::srec, {4, 8}, "S1040000AA51\nS5030001FB\nS1040001BB3F\n",
         "no termination record (S7, S8 or S9), and 1 data record after the count of line 2: the file was cut "
         "short"},
        {image_format::srec, {4, 8}, "S5030000FC\nS1040000AA51\nS1040001BB3F\n",
         "no termination record (S7, S8 or S9), and 2 data records after the count of line 1: the file was cut "
         "short"},
        {image_format::srec, {4, 8}, "S9030000FC\nS1040000AA51\n",
         "line 2: a record after the termination record of line 1 (two files joined?)"},
        {image_format::srec, {4, 8}, "S1040000AA52\n", "line 1: bad checksum 0x52, expected 0x51: the record is damaged; write the file again"},
        {image_format::srec, {4, 8}, "S1050000AA51\n",
         "line 1: bad record: the byte count 0x5 does not match the 4 bytes after it"},
        {image_format::srec, {4, 8}, "S1\n", "line 1: bad record: the byte count is missing"},
        {image_format::srec, {4, 8}, "S10200FD\n", "line 1: bad record: S1 needs 2 address bytes and a checksum"},
        {image_format::srec, {4, 8}, "S403000000\n", "line 1: bad record: S4 is a reserved type"},
        {image_format::srec, {4, 8}, "S1040000AA51\nS5030002FA\n",
         "line 2: S5 counts 2 data records, the file has 1 before it"},
        {image_format::srec, {4, 8}, "S1040000AA51\nS0030000FC\n", "line 2: an S0 header after other records"},
        {image_format::srec, {4, 8}, ":0100000001FE\n", "line 1: not an S-record: it does not start with S and a type digit"},
        {image_format::srec, {4, 8}, "S1040000G151\n", "line 1: bad record: 'G1' is not a hex byte"},
        {image_format::srec, {4, 8}, "S9040000AA51\n", "line 1: bad record: the termination record S9 holds data"},
        {image_format::srec, {4, 8}, "S1040000AA51\nS1040000AA51\nS9030000FC\n",
         "line 2: byte address 0x0 written twice (the data overlaps itself; line 1 gave it first)"},
        // ELF.
        {image_format::elf, {4, 8}, "\x7f" "ELF", "not an ELF file: no ELF magic"},
        {image_format::elf, {4, 8}, std::string("\x7f" "ELF\x03\x01\x01", 7) + std::string(9, '\0'),
         "ELF class 3 is neither 32- nor 64-bit"},
        {image_format::elf, {4, 8}, std::string("\x7f" "ELF\x01\x01\x01", 7) + std::string(20, '\0'),
         "ELF header cut short: 27 bytes"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.content);
        const image_result r = parse_image(c.format, text_bytes(c.content), c.g, c.settings);
        EXPECT_EQ(r.error, c.error);
        // The image is empty exactly when there is an error, so a refusal hands out no partly
        // filled ROM.
        EXPECT_EQ(r.image.empty(), !c.error.empty());
    }
}

TEST(ParseImage, RefusesBadElfSegments) {
    struct refusal {
        bytes file;
        std::string error;
    };
    // With one 32-bit program header the data is at 52 + 32 = 84, so 4 bytes from there pass the
    // end at 86. With two headers byte 84 is inside the second one, which does no harm: those rows
    // are about addresses, and the file does hold the bytes. In the last row the second byte would
    // be at 2^64, past the highest address.
    const std::vector<refusal> cases{
        {elf_file(false, false, {{1, 84, 0, 4}}, {1, 2}),
         "segment 0: its 4 bytes at byte 84 run past the end of the file"},
        {elf_file(false, false, {{1, 84, 0, 2}, {1, 84, 1, 2}}, {1, 2}),
         "segment 1: byte address 0x1 written twice (the data overlaps itself; segment 0 gave it first)"},
        {elf_file(false, false, {{4, 84, 0, 2}, {1, 84, 0, 0}}, {1, 2}),
         "no loadable segment with bytes in the file (PT_LOAD)"},
        {elf_file(true, false, {{1, 120, 0xFFFFFFFFFFFFFFFF, 2}}, {1, 2}),
         "segment 0: its bytes at 0xffffffffffffffff run past the address space"},
    };
    for (const refusal& c : cases) {
        const image_result r = parse_image(image_format::elf, c.file, {4, 8});
        EXPECT_EQ(r.error, c.error);
    }
    // The single program header fills bytes 52 to 83. Cut to 70 bytes, the file still has its
    // whole ELF header, which announces a program header that is no longer complete.
    bytes short_headers = elf_file(false, false, {{1, 84, 0, 2}}, {});
    short_headers.resize(70);
    EXPECT_EQ(parse_image(image_format::elf, short_headers, {4, 8}).error,
              "the program headers at byte 52 run past the end of the file");
}

// An ELF file as a linker leaves it, with section headers: the ELF header,
// the program headers, file bytes 0x200 to 0x5ff of a pattern that tells
// every byte apart, the section names and the section headers (and after
// them the program headers, when there are too many to fit before 0x200).
struct elf_segment_spec {
    // The tests use 1 for PT_LOAD, 4 for PT_NOTE and 7 for PT_TLS.
    uint32_t type;
    // The virtual and the physical address are given separately, as are the file and the memory
    // size, because the address a section loads at depends on how these differ. An offset from
    // 0x200 to 0x5ff points into the pattern.
    uint64_t offset, vaddr, paddr, filesz, memsz;
};
struct elf_section_spec {
    std::string name;
    uint32_t type;  // 1 PROGBITS, 8 NOBITS
    uint64_t flags;  // 2 SHF_ALLOC, 0x400 SHF_TLS
    // The offset and size are written to the section header as given, without a check against the
    // file, so a test can describe a section that runs past the end.
    uint64_t addr, offset, size;
};
// Fixed, so that a row can name the same offsets for both classes. In front of it there is room
// for (512 - 52) / 32 = 14 program headers in a 32-bit file and (512 - 64) / 56 = 8 in a 64-bit
// one.
constexpr uint64_t elf_data_at = 0x200;
constexpr uint64_t elf_data_bytes = 0x400;

// Builds the file from front to back, then fills in the headers, since the header fields need
// offsets known only once the names and tables have their places. Section 0 is left all zero, the
// given sections take 1 to n, and the table of names comes last as n + 1.
bytes elf_with_sections(bool wide, bool big, const std::vector<elf_segment_spec>& segments,
                        const std::vector<elf_section_spec>& sections) {
    const std::size_t word = wide ? 8 : 4;
    const std::size_t header = wide ? 64 : 52;
    const std::size_t entry = wide ? 56 : 32;
    const std::size_t section_entry = wide ? 64 : 40;
    bytes file(elf_data_at + elf_data_bytes);
    // The second term shifts the pattern, because at * 7 alone repeats every 256 bytes: offset
    // 0x200 holds 0x02 and offset 0x300 holds 0x03. Bytes taken from the wrong place therefore
    // show up in the comparison with objcopy.
    for (std::size_t at = elf_data_at; at < file.size(); ++at) file[at] = static_cast<uint8_t>(at * 7 + at / 251);
    // The table of names starts with a zero byte, so name offset 0, which section 0 has, is the
    // empty name.
    std::string names(1, '\0');
    std::vector<uint64_t> name_at;
    for (const elf_section_spec& section : sections) {
        name_at.push_back(names.size());
        // The zero is added as a character and so becomes part of the string; it ends this name in
        // the table.
        names += section.name + '\0';
    }
    const uint64_t names_name = names.size();
    // Kept as a string plus a character for the same reason: a zero written inside the literal
    // would be lost. The name of the name table is itself an entry in that table.
    names += std::string(".shstrtab") + '\0';
    const uint64_t names_at = file.size();
    file.insert(file.end(), names.begin(), names.end());
    while (file.size() % 8 != 0) file.push_back(0);
    // Taken after the padding, so the section headers start at a multiple of 8.
    const uint64_t shoff = file.size();
    // Two more than the given sections: the empty section 0 and the name table. The new bytes are
    // zero, which is all that section 0 needs.
    file.resize(file.size() + section_entry * (sections.size() + 2));
    // The program headers after the ELF header, or at the end when they do not fit before the data.
    const std::size_t phoff = header + entry * segments.size() <= elf_data_at ? header : file.size();
    // Grows the file only when the program headers go at the end. With them in front of the data,
    // the larger of the two sizes is the present one. All the space must exist before the first
    // put, which writes by index.
    file.resize(std::max(file.size(), phoff + entry * segments.size()));
    auto put = [&](std::size_t at, uint64_t value, std::size_t size) {
        for (std::size_t k = 0; k < size; ++k) file[at + k] = static_cast<uint8_t>(value >> (8 * (big ? size - 1 - k : k)));
    };
    file[0] = 0x7F, file[1] = 'E', file[2] = 'L', file[3] = 'F';
    file[4] = wide ? 2 : 1, file[5] = big ? 2 : 1, file[6] = 1;
    put(16, 2, 2);                              // ET_EXEC
    put(18, wide ? 62 : 3, 2);                  // x86-64 or i386, for binutils' sake
    put(20, 1, 4);
    put(wide ? 32 : 28, phoff, word);           // e_phoff
    put(wide ? 40 : 32, shoff, word);           // e_shoff
    put(wide ? 52 : 40, header, 2);             // e_ehsize
    put(wide ? 54 : 42, entry, 2);
    put(wide ? 56 : 44, segments.size(), 2);
    put(wide ? 58 : 46, section_entry, 2);
    // Must agree with the space reserved above; the name table, at index size + 1, is the last of
    // them.
    put(wide ? 60 : 48, sections.size() + 2, 2);
    put(wide ? 62 : 50, sections.size() + 1, 2);  // e_shstrndx: the last section
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const elf_segment_spec& s = segments[k];
        const std::size_t at = phoff + k * entry;
        put(at, s.type, 4);
        put(at + (wide ? 4 : 24), 7, 4);  // p_flags: RWX
        put(at + (wide ? 8 : 4), s.offset, word);
        put(at + (wide ? 16 : 8), s.vaddr, word);
        put(at + (wide ? 24 : 12), s.paddr, word);
        put(at + (wide ? 32 : 16), s.filesz, word);
        put(at + (wide ? 40 : 20), s.memsz, word);
        // An alignment of 1 asks for no relation between a segment's file offset and its address,
        // so rows are free to pair them as they like.
        put(at + (wide ? 48 : 28), 1, word);
    }
    // Fills in section header k. Name and type take 4 bytes each in both classes; the flags,
    // address, offset and size after them take one word each, which is why their places are
    // computed from the word size.
    auto put_section = [&](std::size_t k, uint64_t name, uint32_t type, uint64_t flags, uint64_t addr,
                           uint64_t offset, uint64_t size) {
        const std::size_t at = shoff + k * section_entry;
        put(at, name, 4);
        put(at + 4, type, 4);
        put(at + 8, flags, word);
        put(at + 8 + word, addr, word);
        put(at + 8 + 2 * word, offset, word);
        put(at + 8 + 3 * word, size, word);
        put(at + 16 + 5 * word, 1, word);  // sh_addralign
    };
    // Given section k goes to header k + 1, as header 0 has to stay empty.
    for (std::size_t k = 0; k < sections.size(); ++k) {
        const elf_section_spec& s = sections[k];
        put_section(k + 1, name_at[k], s.type, s.flags, s.addr, s.offset, s.size);
    }
    // Type 3 is a string table. Its flags are 0, so it is not allocated and never counts as data
    // to load.
    put_section(sections.size() + 1, names_name, 3, 0, 0, names_at, names.size());
    return file;
}

TEST(ParseImage, RefusesBadElfSections) {
    constexpr uint32_t load = 1, progbits = 1;
    // Maps file bytes 0x200 to 0x2ff to addresses from 0x80000000 on, with the virtual and
    // physical addresses equal, so in these rows a section's address is also its load address.
    const std::vector<elf_segment_spec> code{{load, 0x200, 0x80000000, 0x80000000, 0x100, 0x100}};
    struct refusal {
        const char* what;
        bytes file;
        std::string error;
    };
    // The pattern ends at byte 1536. The names take 1 + 6 + 10 = 17 bytes, up to 1553, and padding
    // brings the section headers to byte 1560, the offset in the expected message.
    bytes cut = elf_with_sections(false, false, code, {{".text", progbits, 2, 0x80000000, 0x200, 0x40}});
    // Cuts into the last of the three section headers and leaves everything before it whole.
    cut.resize(cut.size() - 8);
    // The ROM in these rows has 16 bytes from 0x80000000 on, so .text of 0x100 bytes first leaves
    // it at 0x80000010. The overlapping pair starts its overlap at 0x80000020, also outside the
    // ROM, and the message expected is the one about the overlap: that is reported ahead of data
    // past the ROM. With 4097 segments the program headers do not fit before 0x200, so the helper
    // puts them at the end.
    const std::vector<refusal> cases{
        {"a section past the end of the file",
         elf_with_sections(false, false, code, {{".text", progbits, 2, 0x80000000, 0x200, 0x1000}}),
         "section .text: its 4096 bytes at byte 512 run past the end of the file"},
        {"two sections at one address",
         elf_with_sections(false, false, code,
                           {{".text", progbits, 2, 0x80000000, 0x200, 0x40}, {".rodata", progbits, 2, 0x80000020, 0x220, 0x40}}),
         "section .rodata: byte address 0x80000020 written twice (the data overlaps itself; section .text gave it "
         "first)"},
        {"data past the ROM, named by its section",
         elf_with_sections(true, true, code, {{".text", progbits, 2, 0x80000000, 0x200, 0x100}}),
         "section .text: byte address 0x80000010: word 16 is beyond the ROM's 16 words (more words than the ROM "
         "has): check -g"},
        {"nothing to load", elf_with_sections(false, false, code, {{".comment", progbits, 0, 0, 0x200, 0x40}}),
         "no section with bytes to load in the file (SHF_ALLOC, not SHT_NOBITS)"},
        {"the section headers cut short", cut, "the section headers at byte 1560 run past the end of the file"},
        {"more sections and segments than a linked file has",
         elf_with_sections(false, false, std::vector<elf_segment_spec>(4097, code[0]),
                           std::vector<elf_section_spec>(4097, {".t", progbits, 2, 0x80000000, 0x200, 1})),
         "4097 sections to load and 4097 program headers: more than a linked file has"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parse_image(image_format::elf, c.file, {16, 8}, {std::nullopt, 0x80000000, false}).error, c.error);
    }
}

// Section counts too large for the ELF header are in section 0: the number
// of sections in its sh_size, the names' index in its sh_link.
TEST(ParseImage, ReadsElfSectionCountsFromSectionZero) {
    constexpr uint32_t load = 1, progbits = 1;
    bytes elf = elf_with_sections(false, false, {{load, 0x200, 0x80000000, 0x80000000, 0x100, 0x100}},
                                  {{".text", progbits, 2, 0x80000000, 0x200, 0x100}});
    // Reads 16 bits, least significant byte first, which suits the little-endian file built above.
    // It also serves for the 4-byte section header offset, since this small file keeps that below
    // 65536.
    auto at = [&](std::size_t offset) { return std::size_t{elf[offset]} | std::size_t{elf[offset + 1]} << 8; };
    const std::size_t shoff = at(32);
    auto put16 = [&](std::size_t offset, std::size_t value) {
        elf[offset] = static_cast<uint8_t>(value), elf[offset + 1] = static_cast<uint8_t>(value >> 8);
    };
    // The true values move to section 0 before the header fields are overwritten; in the other
    // order they would be lost. Writing the low two bytes is enough, as section 0 starts out all
    // zero.
    put16(shoff + 20, at(48));  // sh_size: the count
    put16(shoff + 24, at(50));  // sh_link: the names
    // A count of 0 together with a section header offset, and 0xFFFF as the names' index, are the
    // marks that send a reader to section 0.
    put16(48, 0);
    put16(50, 0xFFFF);
    // The 0x100 bytes of .text fill 64 words of 32 bits exactly, so the count is right only if the
    // section was found.
    const image_result r = parse_image(image_format::elf, elf, {64, 32}, {std::nullopt, 0x80000000, false});
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.words_given, 64u);
    // Half the ROM holds 32 * 4 = 0x80 bytes, so the first byte outside is at 0x80000080. That the
    // message says .text shows that the index of the names was followed too.
    EXPECT_EQ(parse_image(image_format::elf, elf, {32, 32}, {std::nullopt, 0x80000000, false}).error,
              "section .text: byte address 0x80000080: word 32 is beyond the ROM's 32 words (more words than the "
              "ROM has): check -g");
}

// What objcopy -O binary makes of an ELF file, or nothing without objcopy.
std::optional<bytes> objcopy_binary(const bytes& elf, bool wide, bool big) {
#ifdef ROM_OBJCOPY
    const temp_dir dir;
    dir.write("in.elf", elf);
    // Gives the generic target for the class and byte order, such as elf64-big, so the machine
    // type written in the header does not have to match the byte order.
    const std::string target = std::string(wide ? "elf64-" : "elf32-") + (big ? "big" : "little");
    const run_result r = run_in(dir, ROM_OBJCOPY, {"-I", target, "-O", "binary", "in.elf", "out.bin"});
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns one. The run's error output is shown when it fails.
    EXPECT_EQ(r.status, 0) << r.err;
    return dir.read("out.bin");
#else
    (void)elf, (void)wide, (void)big;
    // Nothing to compare with: the caller then goes on to its next case.
    return std::nullopt;
#endif
}

// Each layout read as objcopy -O binary reads it: the allocated sections with
// contents at the physical addresses of the segments holding them. `base`
// is the lowest load address, where objcopy's output starts; `bytes` its
// length.
TEST(ParseImage, ReadsElfSectionsAsObjcopyDoes) {
    struct layout_case {
        const char* what;
        std::vector<elf_segment_spec> segments;
        std::vector<elf_section_spec> sections;
        uint64_t base;
        uint64_t bytes;
    };
    // alloc_tls is SHF_ALLOC and SHF_TLS together, 0x2 + 0x400.
    constexpr uint32_t load = 1, note = 4, tls = 7, progbits = 1, nobits = 8;
    constexpr uint64_t alloc = 2, alloc_tls = 0x402;
    // A section in a segment loads at the segment's physical address plus the distance between
    // their file offsets. In the packed row, .rodata gets 0x90000000 + (0x220 - 0x200) =
    // 0x90000020, although its own address is 0x80 above .text; the output is then 0x40 bytes
    // long. For .data in RAM the same sum gives 0x80000040, right behind .text, 0x60 in all. The
    // thread-local row ends at 0x80000080 + 0x20, which makes 0xa0.
    const std::vector<layout_case> cases{
        {"a plain link: the headers in a PT_LOAD of their own, below the code",
         {{load, 0, 0x7ffff000, 0x7ffff000, 0x100, 0x100}, {load, 0x200, 0x80000000, 0x80000000, 0x100, 0x180}},
         {{".text", progbits, alloc, 0x80000000, 0x200, 0xf0}, {".bss", nobits, alloc, 0x80000100, 0x300, 0x80}},
         0x80000000, 0xf0},
        {"one PT_LOAD from the headers on, as RISC-V ld leaves it",
         {{load, 0, 0x7ffff000, 0x7ffff000, 0x300, 0x300}},
         {{".text", progbits, alloc, 0x7ffff200, 0x200, 0x100}},
         0x7ffff200, 0x100},
        {"data stored in the ROM for RAM: its address from the segment's physical one",
         {{load, 0x200, 0x80000000, 0x80000000, 0x40, 0x40}, {load, 0x240, 0x10000000, 0x80000040, 0x20, 0x60}},
         {{".text", progbits, alloc, 0x80000000, 0x200, 0x40}, {".data", progbits, alloc, 0x10000000, 0x240, 0x20},
          {".bss", nobits, alloc, 0x10000020, 0x260, 0x40}},
         0x80000000, 0x60},
        {"a section in no segment: at its own address",
         {{load, 0x200, 0x80000000, 0x80000000, 0x40, 0x40}},
         {{".text", progbits, alloc, 0x80000000, 0x200, 0x40}, {".rodata", progbits, alloc, 0x80000080, 0x280, 0x10}},
         0x80000000, 0x90},
        {"sections not allocated, without contents or empty, and a note segment: none of them loaded",
         {{note, 0x200, 0, 0x80000000, 0x10, 0x10}, {load, 0x210, 0x80000010, 0x80000010, 0x30, 0x30}},
         {{".comment", progbits, 0, 0, 0x200, 0x10}, {".text", progbits, alloc, 0x80000010, 0x210, 0x30},
          {".empty", progbits, alloc, 0x80000040, 0x240, 0}, {".bss", nobits, alloc, 0x80000040, 0x240, 0x20}},
         0x80000010, 0x30},
        {"two PT_LOADs hold a section: the first one's address",
         {{load, 0x200, 0x80000000, 0x80000100, 0x40, 0x40}, {load, 0x200, 0x80000000, 0x80000000, 0x80, 0x80}},
         {{".text", progbits, alloc, 0x80000000, 0x200, 0x40}},
         0x80000100, 0x40},
        {"a section whose memory runs past the segment's: in no segment",
         {{load, 0x200, 0x80000000, 0x90000000, 0x40, 0x20}},
         {{".text", progbits, alloc, 0x80000000, 0x200, 0x40}},
         0x80000000, 0x40},
        {"sections packed in a segment with gaps between their addresses: placed by their file offsets",
         {{load, 0x200, 0x80000000, 0x90000000, 0x40, 0x100}},
         {{".text", progbits, alloc, 0x80000000, 0x200, 0x20}, {".rodata", progbits, alloc, 0x80000080, 0x220, 0x20}},
         0x90000000, 0x40},
        {"every physical address 0, one PT_LOAD: its physical address all the same",
         {{note, 0x200, 0, 0, 0x10, 0x10}, {load, 0x200, 0x80000000, 0, 0x40, 0x40}},
         {{".text", progbits, alloc, 0x80000000, 0x200, 0x40}},
         0, 0x40},
        {"every physical address 0, two PT_LOADs: each section at its own address",
         {{load, 0x200, 0x80000000, 0, 0x40, 0x40}, {load, 0x240, 0x80000040, 0, 0x40, 0x40}},
         {{".text", progbits, alloc, 0x80000000, 0x200, 0x40}, {".data", progbits, alloc, 0x80000040, 0x240, 0x40}},
         0x80000000, 0x80},
        {"thread-local data: from the PT_TLS segment, not the PT_LOAD",
         {{load, 0x200, 0x80000000, 0x80000000, 0x60, 0x60}, {tls, 0x240, 0x80000040, 0x80000080, 0x20, 0x20}},
         {{".text", progbits, alloc, 0x80000000, 0x200, 0x40}, {".tdata", progbits, alloc_tls, 0x80000040, 0x240, 0x20}},
         0x80000000, 0xa0},
    };
    // Every layout is built four ways, since the class moves the header fields and the byte order
    // turns them round, while the load addresses stay the same.
    for (const bool wide : {false, true}) {
        for (const bool big : {false, true}) {
            for (const layout_case& c : cases) {
                SCOPED_TRACE(std::string(c.what) + (wide ? ", 64-bit" : ", 32-bit") + (big ? ", big-endian" : ""));
                const bytes elf = elf_with_sections(wide, big, c.segments, c.sections);
                // One byte per word, so image offsets are byte offsets. The ROM has at least 0x100
                // bytes; a layout with fewer leaves the rest of the image unused.
                const rom_geometry g{static_cast<uint32_t>(std::max<uint64_t>(c.bytes, 0x100)), 8};
                const image_result r = parse_image(image_format::elf, elf, g, {std::nullopt, c.base, false});
                ASSERT_EQ(r.error, "");
                const std::optional<bytes> objcopy = objcopy_binary(elf, wide, big);
                // Without objcopy a layout is tested only for being read without an error.
                if (!objcopy) continue;
                // Has to hold before the contents are compared: it ties the length written in the
                // row to objcopy's own output.
                ASSERT_EQ(objcopy->size(), c.bytes);
                // Only the front of the image is compared, as the ROM can be longer than the
                // output. Gaps between sections are part of the comparison: words not given are 0
                // in the image, and objcopy fills with zeros too.
                EXPECT_EQ(bytes(r.image.begin(), r.image.begin() + static_cast<std::ptrdiff_t>(c.bytes)), *objcopy);
            }
        }
    }
}

// The geometry decides: a 16-bit word has 4 hex digits, so words of 8 digits that are all 0 or 1
// look binary. The check applies when the format is left open, and naming either format lifts it.
TEST(ReadImage, RefusesAReadmemhNameHoldingReadmembText) {
    temp_dir dir;
    dir.write_text("rom.hex", "00000001\n00000010\n");
    EXPECT_EQ(read_image((dir.path / "rom.hex").string(), {2, 16}).error,
              "looks like $readmemb text (every word binary digits, more of them than a hex word of 16 bits has): "
              "--format readmemb reads it, --format readmemh reads it as hex");
    // Read as hex, 00000001 and 00000010 are 0x1 and 0x10, which fit in 16 bits once the leading
    // zeros are dropped, so the long words are no error in themselves.
    const image_result as_hex = read_image((dir.path / "rom.hex").string(), {2, 16}, {image_format::readmemh, 0, false});
    EXPECT_EQ(as_hex.error, "");
    // In binary the same second line is 2, so the two readings give different images without any
    // error to tell them apart.
    const image_result as_binary = read_image((dir.path / "rom.hex").string(), {2, 16}, {image_format::readmemb, 0, false});
    EXPECT_EQ(as_binary.image, (bytes{1, 0, 2, 0}));
    // Four digits are no more than a 16-bit hex word has, so the text is taken as hex although
    // every digit is 0 or 1.
    dir.write_text("short.hex", "0001\n0010\n");
    EXPECT_EQ(read_image((dir.path / "short.hex").string(), {2, 16}).error, "");
}

// Whatever a writer writes, its reader reads back as the same words, at any
// base and in either byte order.
TEST(WriteImage, EveryWriterIsReadBackWordForWord) {
    // The shapes cover whole bytes, a 12-bit word with a part-filled top byte, a single word of 32
    // bytes, a byte-wide ROM and words of one bit.
    for (const rom_geometry g : {rom_geometry{2048, 32}, rom_geometry{5, 12}, rom_geometry{1, 256}, rom_geometry{16384, 8},
                                 rom_geometry{3, 1}}) {
        const bytes image = fill_image(g, 7);
        // Among the bases below, 0xFFF8 makes an image of more than 8 bytes cross a 64 KiB
        // boundary, where Intel HEX needs a new base record, and 0x1FFFFFFF0 needs more than 32
        // bits. In the last one, 0 minus the size wraps round to 2^64 minus the size.
        for (const image_format format : {image_format::raw, image_format::readmemh, image_format::readmemb,
                                          image_format::intel_hex, image_format::srec, image_format::elf}) {
            // The last two: the last byte at the highest address of 32 and of 64 bits.
            for (const uint64_t base : {uint64_t{0}, uint64_t{0xFFF8}, uint64_t{0x80000000}, uint64_t{0x1FFFFFFF0},
                                        uint64_t{0x100000000} - image_bytes(g), 0 - uint64_t{image_bytes(g)}}) {
                for (const bool big_endian : {false, true}) {
                    // Writer and reader get the same settings; with a different base or byte order
                    // the words would come back elsewhere or turned round.
                    const image_settings settings{format, base, big_endian};
                    // Leaves out pairs that the format cannot express, such as Intel HEX at
                    // 0x1FFFFFFF0. The next test checks which pairs these are.
                    if (!unaddressable(format, g, settings).empty()) continue;
                    SCOPED_TRACE(std::string(image_format_name(format)) + " " + std::to_string(g.depth) + "x" +
                                 std::to_string(g.width) + " base " + std::to_string(base) + (big_endian ? " big" : ""));
                    const bytes file = write_image(format, image, g, settings);
                    const image_result r = parse_image(format, file, g, settings);
                    ASSERT_EQ(r.error, "");
                    EXPECT_EQ(r.image, image);
                    // Every word must be in the file, zeros included: a writer that skipped them
                    // would give the same image but a lower count.
                    EXPECT_EQ(r.words_given, g.depth);
                }
            }
        }
    }
}

TEST(WriteImage, RefusesAnImagePastTheFormatsAddresses) {
    // 8192 is 0x2000, so 0xFFFFE000 is the highest base that still fits 32 bits: its last byte is
    // at 0xFFFFFFFF.
    const rom_geometry g{2048, 32};  // 8192 bytes
    const std::string hex = "the ROM's 8192 bytes run past 0xffffffff, the highest byte address Intel HEX gives (32 bits)";
    const std::string srec = "the ROM's 8192 bytes run past 0xffffffff, the highest byte address S-records give (32 bits, S3)";
    const std::string elf =
        "the ROM's 8192 bytes run past 0xffffffffffffffff, the highest byte address ELF gives (64 bits)";
    // Each limit is tried on both sides: base 0xFFFFE000 is accepted, and 0xFFFFE001 would put the
    // last byte at 0x100000000. The ELF rows do the same at 64 bits, where base plus size wraps to
    // 0 for the highest base that is accepted. Raw and readmemh files hold no byte addresses, so
    // even the largest base is accepted for them.
    const std::vector<std::tuple<image_format, uint64_t, std::string>> cases{
        {image_format::intel_hex, 0xFFFFE000, ""},
        {image_format::intel_hex, 0xFFFFE001, "--base 0xffffe001: " + hex},
        {image_format::intel_hex, 0x100000000, "--base 0x100000000: " + hex},
        {image_format::srec, 0xFFFFE000, ""},
        {image_format::srec, 0xFFFFF800, "--base 0xfffff800: " + srec},
        {image_format::srec, UINT64_MAX, "--base 0xffffffffffffffff: " + srec},
        {image_format::elf, 0x100000000, ""},
        {image_format::elf, 0xFFFFFFFFFFFFE000, ""},
        {image_format::elf, 0xFFFFFFFFFFFFE001, "--base 0xffffffffffffe001: " + elf},
        {image_format::raw, UINT64_MAX, ""},
        {image_format::readmemh, UINT64_MAX, ""},
    };
    for (const auto& [format, base, error] : cases) {
        SCOPED_TRACE(std::string(image_format_name(format)) + " " + std::to_string(base));
        // An empty text means that the format can hold the image at this base, which is what the
        // round trip above relies on to choose its cases.
        EXPECT_EQ(unaddressable(format, g, {format, base, false}), error);
    }
    // Read at such a base, the ROM cannot be placed.
    EXPECT_EQ(parse_image(image_format::intel_hex, text_bytes(":0400000001020304F2\n:00000001FF\n"), {2, 16},
                          {std::nullopt, UINT64_MAX - 2, false})
                  .error,
              "--base 0xfffffffffffffffd: the ROM's 4 bytes run past 0xffffffffffffffff, the highest byte address a "
              "file can give (64 bits)");
    // The file has no data records at all, so the refusal comes from the base and the ROM's size
    // alone.
    EXPECT_EQ(parse_image(image_format::intel_hex, text_bytes(":00000001FF\n"), {2, 16}, {std::nullopt, UINT64_MAX, false})
                  .error,
              "--base 0xffffffffffffffff: the ROM's 4 bytes run past 0xffffffffffffffff, the highest byte address a "
              "file can give (64 bits)");
}

TEST(WriteImage, TheTextFormsAsTheyLook) {
    // Two words in raw form: 0x1234 and 0x0acd. The first has a bit above the 12-bit width, which
    // shows how each form treats it.
    const bytes image{0x34, 0x12, 0xcd, 0x0a};
    const rom_geometry g{2, 12};
    // One word per line with as many digits as the width needs: 12 bits make three, so 0x1234
    // appears as 234.
    EXPECT_EQ(write_image(image_format::readmemh, image, g), text_bytes("234\nacd\n"));
    // Binary digits, the most significant first and always 12 of them, so the leading zeros of
    // 0x234 are kept.
    EXPECT_EQ(write_image(image_format::readmemb, image, g), text_bytes("001000110100\n101011001101\n"));
    // The data bytes are the raw ones in their order, 0x12 whole. The checksum follows from 04 +
    // 34 + 12 + cd + 0a = 0x121: the two's complement of 21 is df.
    EXPECT_EQ(write_image(image_format::intel_hex, image, g), text_bytes(":040000003412CD0ADF\n:00000001FF\n"));
    // With the most significant byte first, each pair is turned round: 34 12 becomes 12 34. The
    // sum 07 + 12 + 34 + 0a + cd is 0x124, and the complement of 24 is db. The S5 record counts
    // the one data record, and S9 ends the file.
    EXPECT_EQ(write_image(image_format::srec, image, g, {std::nullopt, 0, true}),
              text_bytes("S0060000726F6DAB\nS107000012340ACDDB\nS5030001FB\nS9030000FC\n"));
}

}  // namespace
