// The ROM map's text as a unit: what it writes, that it reads back what it
// wrote, and each map it refuses with its line; and reading a ROM back from
// block RAM rows: copies that disagree, the first difference from an image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readback.h"
#include "rom-map.h"

namespace {

// Two images, a 256 x 2 ROM in one block RAM of each, a 512 x 1 ROM in two
// lanes of one of them.
const char* const two_rom_map =
    "romswap map 1\n"
    "# Where each ROM of one design lies in its bitstream; romswap --map reads it.\n"
    "# bram: ROM, image, bank, column, port mode, then LANE:DATABIT:FIRSTADDRESS for each\n"
    "# lane that holds a 256-address slice of the ROM.\n"
    "design warm-boot bytes 208340 fingerprint 0x00000000deadbeef\n"
    "image 0 at 160 length 104090\n"
    "image 1 at 104250 length 104090\n"
    "rom 1 256x2\n"
    "bram 1 image 0 bank 0 column 7 mode 256x16 lanes 0:0:0 1:1:0\n"
    "bram 1 image 1 bank 3 column 4 mode 256x16 lanes 0:0:0 1:1:0\n"
    "rom 2 512x1\n"
    "bram 2 image 1 bank 3 column 4 mode 256x16 lanes 2:0:0 3:0:256\n"
    "end\n";

// Copies by length and not up to a terminator, so a zero byte put into the text by a test below
// reaches the parser.
std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Checks fields of the parsed map one by one before writing it back, since a reader and a writer
// wrong in the same way could still agree on the text.
TEST(RomMap, ReadsWhatItWrites) {
    const map_parse parsed = parse_map(bytes_of(two_rom_map));
    ASSERT_EQ(parsed.error, "");
    const rom_map& map = parsed.map;
    EXPECT_TRUE(map.warm_boot);
    EXPECT_EQ(map.file_bytes, 208340u);
    EXPECT_EQ(map.fingerprint, 0xdeadbeefu);
    ASSERT_EQ(map.images.size(), 2u);
    // The images lie end to end: 160 + 104090 = 104250, and 104250 + 104090 = 208340, the file
    // size in the design line.
    EXPECT_EQ(map.images[1].offset, 104250u);
    ASSERT_EQ(map.roms.size(), 2u);
    EXPECT_EQ(map.roms[1].depth, 512u);
    ASSERT_EQ(map.brams.size(), 3u);
    // The text numbers ROMs from 1 and the parsed map from 0, so "bram 2" becomes rom 1. Images
    // keep their number from the text.
    EXPECT_EQ(map.brams[2].rom, 1u);
    EXPECT_EQ(map.brams[2].bank, 3u);
    // Port mode 256x16 is geometry 0.
    EXPECT_EQ(map.brams[2].geometry, 0u);
    ASSERT_EQ(map.brams[2].copies.size(), 2u);
    EXPECT_EQ(map.brams[2].copies[1].lane, 3u);
    EXPECT_EQ(map.brams[2].copies[1].slice, 1u);  // data bit 0 at addresses 256-511
    // The written text must match byte for byte, including the '#' lines, so a change to the
    // writer's wording has to be made in the fixture too.
    EXPECT_EQ(map_text(map), two_rom_map);
}

TEST(RomMap, RefusesATextThatIsNoWholeConsistentMap) {
    const std::string text = two_rom_map;
    auto with = [&](const std::string& from, const std::string& to) {
        std::string changed = text;
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"", "line 1: no 'end' line: the map is cut short"},
        {"romswap: not a map\n", "line 1: not a romswap ROM map (it starts with 'romswap map 1')"},
        {with("romswap map 1", "romswap map 2"), "line 1: map version 2; this romswap reads version 1"},
        {text.substr(0, text.size() - 4), "line 13: no 'end' line: the map is cut short"},
        {text + "rom 3 1x1\n", "line 14: text after the end line"},
        {with("fingerprint 0x00000000deadbeef", "fingerprint 0xdeadbeef"),
         "line 5: expected one 'design single|warm-boot|ecp5 bytes N fingerprint 0x<16 hex digits>'"},
        {with("image 1 at", "image 2 at"), "line 7: image 2 out of order"},
        {with("rom 2 512x1", "rom 3 512x1"), "line 11: rom 3 out of order"},
        {with("rom 1 256x2", "rom 1 256x0"), "line 8: expected 'rom N DEPTHxWIDTH' after the images"},
        {with("mode 256x16 lanes 2", "mode 256x8 lanes 2"),
         "line 12: mode 256x8 is none of 256x16, 512x8, 1024x4, 2048x2"},
        {with("2:0:0 3:0:256", "2:0:0 3:0:300"),
         "line 12: lane '3:0:300' is not LANE:DATABIT:FIRSTADDRESS of this ROM"},
        {with("2:0:0 3:0:256", "2:0:0 3:1:256"),
         "line 12: lane '3:1:256' is not LANE:DATABIT:FIRSTADDRESS of this ROM"},
        {with("2:0:0 3:0:256", "2:0:0 16:0:256"),
         "line 12: lane '16:0:256' is not LANE:DATABIT:FIRSTADDRESS of this ROM"},
        {with("2:0:0 3:0:256", "2:0:0 2:0:256"), "line 12: lane 2 twice"},
        {with("bram 2 image 1", "bram 2 image 2"), "line 12: no image 2"},
        {with("bram 2 image 1", "bram 1 image 1"), "line 12: bram of rom 1 outside that rom's lines"},
        {with("2:0:0 3:0:256", "2:0:0"),
         "line 14: ROM 2 in image 1: not every slice is held, each as often as the others"},
        {with("bram 2 image 1 bank 3 column 4 mode 256x16 lanes 2:0:0 3:0:256\n", ""),
         "line 13: ROM 2 lies in no block RAM"},
        {with("image 1 at 104250 length 104090\nrom 1 256x2\nbram 1 image 0 bank 0 column 7",
              "image 1 at 104250 length 104090\nrom 1 256x2\nbram 1 image 1 bank 3 column 4"),
         "line 14: ROM 1 lists bank 3 column 4 of image 1 twice"},
        {with("warm-boot", "single"), "line 14: a single stream is one image at 0"},
        {with("rom 1 256x2\n",
              "image 2 at 1 length 1\nimage 3 at 2 length 1\nimage 4 at 3 length 1\n"
              "image 5 at 4 length 1\nrom 1 256x2\n"),
         "line 11: more images than a warm boot file holds"},
        {with("end", "fin"), "line 13: unknown line 'fin'"},
        // Words of the map are echoed as other text from outside is.
        {with("end", "f\x1bin"), "line 13: unknown line 'f\\x1bin'"},
        {with("mode 256x16 lanes 2", "mode " + std::string(100, '9') + " lanes 2"),
         "line 12: mode 9999999999999999999999999999999999999999... is none of 256x16, 512x8, 1024x4, "
         "2048x2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(parse_map(bytes_of(c.text)).error, c.error);
    }
}

// Any byte of a map changed: refused with a line, or a map that writes back
// as text that reads as the same map (under the sanitizers, no read outside
// the text).
TEST(RomMap, EveryByteChangedIsRefusedOrReadsBackAlike) {
    const std::string text = two_rom_map;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // The characters are digits, separators, a letter used in sizes, the comment sign and a
        // zero byte. A newline splits a line and overwriting one joins two, so line structure is
        // tried as well. Where the character equals the one already there, the unchanged map goes
        // through the same round trip.
        for (const char c : {'0', '9', ' ', '\n', ':', 'x', '#', '\0'}) {
            std::string changed = text;
            changed[at] = c;
            const map_parse parsed = parse_map(bytes_of(changed));
            // A refusal is a valid outcome as long as it names a line; there is then no map to
            // write back.
            if (!parsed.error.empty()) {
                EXPECT_TRUE(parsed.error.starts_with("line ")) << parsed.error;
                continue;
            }
            // The comparison is between two texts from the writer, not with the changed input,
            // which may be accepted without being in the writer's own form.
            const std::string again = map_text(parsed.map);
            const map_parse reparsed = parse_map(bytes_of(again));
            ASSERT_EQ(reparsed.error, "") << at << " " << c;
            EXPECT_EQ(map_text(reparsed.map), again) << at << " " << c;
        }
    }
}

// One block RAM of 256 x 16 rows in bank `bank`, the only candidate, holding
// a 256 x 2 ROM in lanes 0 and 1.
std::vector<bram_position> bram_with(uint32_t bank, const std::vector<uint16_t>& rows) {
    // Bit n of a row is lane n, so row value 0x3 sets both lanes that hold the ROM. The column is
    // 0, and rows beyond those given stay zero.
    bram_position p{bank, 0, {}, {}};
    for (std::size_t r = 0; r < rows.size(); ++r) p.value[r] = rows[r];
    return {p};
}

// Uses two block RAMs that differ in a single bit, to show that reading back, comparing copies and
// comparing with an image all name the same address and data bit.
TEST(ReadRom, GivesTheImageAndNamesCopiesThatDisagree) {
    const rom_geometry g{256, 2};
    rom_location one;
    // Lane 0 holds slice 0 and lane 1 holds slice 1. With a depth of 256 each data bit is one
    // slice, so these are data bits 0 and 1.
    one.brams = {{0, 0, {{0, 0}, {1, 1}}}};
    // The same layout serves for the second copy: its bank comes from the candidate list passed
    // with it, which is why the messages say bank 1.
    rom_location two = one;
    // Row 2 is 0x3 here and 0x1 in the second list, so the copies differ in data bit 1 at address
    // 2 and nowhere else.
    const std::vector<bram_position> in_one = bram_with(0, {0x1, 0x2, 0x3});
    const std::vector<bram_position> in_two = bram_with(1, {0x1, 0x2, 0x1});
    // A single copy has nothing to disagree with, so the text stays empty. The location and
    // candidates are passed by pointer and must outlive the call.
    held_rom held = read_rom({{"", &one, &in_one}}, g);
    EXPECT_EQ(held.disagreement, "");
    // One byte for each address, as the ROM is 2 bits wide. The addresses after the third stay 0,
    // like the rows not given.
    std::vector<uint8_t> expected(256);
    expected[0] = 1;
    expected[1] = 2;
    expected[2] = 3;
    EXPECT_EQ(slices_image(held.slices, g), expected);

    // The label of each place is put before its bank and column, so the message tells apart copies
    // in different images.
    held = read_rom(
        {{"image at byte 160 (power-on)", &one, &in_one}, {"image at byte 200 (warm boot 0)", &two, &in_two}}, g);
    EXPECT_EQ(held.disagreement,
              "the copies of data bit 1 at address 2 disagree: image at byte 160 (power-on), bank 0 column 0 "
              "holds 1, image at byte 200 (warm boot 0), bank 1 column 0 holds 0");

    // The first address where a copy differs from an image, and its bits.
    EXPECT_EQ(image_difference({{"", &one, &in_one}, {"", &two, &in_two}}, g, image_slices(expected, g)),
              "at address 2, data bit 1 differs (first in bank 1 column 0)");
    // Address 1 goes from 2 to 1, which flips both data bits, and address 5 from 0 to 3. The
    // difference text stops at address 1, the lower one.
    std::vector<uint8_t> other = expected;
    other[1] = 1;
    other[5] = 3;
    EXPECT_EQ(image_difference({{"", &one, &in_one}}, g, image_slices(other, g)),
              "at address 1, data bits 0-1 differ (first in bank 0 column 0)");
    // An empty text means the ROM holds exactly this image.
    EXPECT_EQ(image_difference({{"", &one, &in_one}}, g, image_slices(expected, g)), "");
    // Counts addresses and not bits: four bits differ, but in two words.
    EXPECT_EQ(words_differing(image_slices(expected, g), image_slices(other, g), g), 2u);
}

}  // namespace
