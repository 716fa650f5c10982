// The ROM map's text as a unit: what it writes, that it reads back what it
// wrote, and each map it refuses with its line; and reading a ROM back from
// block RAM rows: copies that disagree, the first difference from an image;
// and the constant bits of an image, which the map records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ice40-positions.h"
#include "map-check.h"
#include "pattern.h"
#include "plan.h"
#include "readback.h"
#include "rom-map.h"

namespace {

// Two images, a 256 x 2 ROM in one block RAM of each, its data bit 1 zero in
// every word of the image it was built from, and a 512 x 1 ROM in two lanes
// of one of them; all but the check line.
const std::string two_rom_map =
    "romswap map 2\n"
    "# Where each ROM of one design lies in its bitstream; romswap --map reads it.\n"
    "# bram: ROM, image, bank, column, port mode, then LANE:DATABIT:FIRSTADDRESS for each\n"
    "# lane that holds a 256-address slice of the ROM. constant: ROM, then DATABIT:VALUE for\n"
    "# each data bit that is VALUE in every word of the image the design was built from.\n"
    "# Written by romswap --save-map: a map changed by hand is refused (the check line).\n"
    "design warm-boot bytes 208340 fingerprint 0x00000000deadbeef\n"
    "image 0 at 160 length 104090\n"
    "image 1 at 104250 length 104090\n"
    "rom 1 256x2\n"
    "constant 1 1:0\n"
    "bram 1 image 0 bank 0 column 7 mode 256x16 lanes 0:0:0 1:1:0\n"
    "bram 1 image 1 bank 3 column 4 mode 256x16 lanes 0:0:0 1:1:0\n"
    "rom 2 512x1\n"
    "bram 2 image 1 bank 3 column 4 mode 256x16 lanes 2:0:0 3:0:256\n"
    "end\n";

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::string sealed(const std::string& text) { return sealed_map(text); }

TEST(RomMap, ReadsWhatItWrites) {
    const map_parse parsed = parse_map(bytes_of(sealed(two_rom_map)));
    ASSERT_EQ(parsed.error, "");
    const rom_map& map = parsed.map;
    EXPECT_TRUE(map.several);
    EXPECT_EQ(map.file_bytes, 208340u);
    EXPECT_EQ(map.fingerprint, 0xdeadbeefu);
    ASSERT_EQ(map.images.size(), 2u);
    EXPECT_EQ(map.images[1].offset, 104250u);
    ASSERT_EQ(map.roms.size(), 2u);
    EXPECT_EQ(map.roms[1].depth, 512u);
    ASSERT_EQ(map.constants.size(), 2u);
    ASSERT_EQ(map.constants[0].size(), 1u);
    EXPECT_EQ(map.constants[0][0].bit, 1u);
    EXPECT_EQ(map.constants[0][0].value, 0u);
    EXPECT_TRUE(map.constants[1].empty());
    ASSERT_EQ(map.brams.size(), 3u);
    EXPECT_EQ(map.brams[2].rom, 1u);
    EXPECT_EQ(map.brams[2].id[0], 3u);
    EXPECT_EQ(map.brams[2].geometry, 0u);
    ASSERT_EQ(map.brams[2].copies.size(), 2u);
    EXPECT_EQ(map.brams[2].copies[1].lane, 3u);
    EXPECT_EQ(map.brams[2].copies[1].slice, 1u);  // data bit 0 at addresses 256-511
    EXPECT_EQ(map_text(map), sealed(two_rom_map));
}

// Each map refused with its line. Those edited by hand are given a check
// line made right again, as a forger would, so that what the structure
// refuses shows; the first few are not.
TEST(RomMap, RefusesATextThatIsNoWholeConsistentMap) {
    const std::string text = two_rom_map;
    auto edited = [&](const std::string& from, const std::string& to) {
        std::string changed = text;
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    auto with = [&](const std::string& from, const std::string& to) { return sealed(edited(from, to)); };
    const std::string bram_1 = "bram 1 image 0 bank 0 column 7 mode 256x16 lanes 0:0:0 1:1:0\n";
    const std::string bram_2 = "bram 1 image 1 bank 3 column 4 mode 256x16 lanes 0:0:0 1:1:0\n";
    const std::string changed =
        "line 17: the check value is not that of the lines above it: the map was changed or "
        "damaged since romswap wrote it; save it again with --save-map";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        // As written, but for one thing, or from an older romswap.
        {edited("mode 256x16 lanes 2", "mode 2048x2 lanes 2") + sealed(text).substr(text.size()), changed},
        {edited(bram_1 + bram_2, bram_2 + bram_1) + sealed(text).substr(text.size()), changed},
        {edited("at 104250", "at 104251") + sealed(text).substr(text.size()), changed},
        {edited("# Where", "#  Where") + sealed(text).substr(text.size()), changed},
        {sealed(text).substr(0, sealed(text).size() - 2) + "0\n", changed},
        {text, "line 16: no 'check 0x<16 hex digits>' line at the end: the map is cut short"},
        {sealed(text) + "rom 3 1x1\n",
         "line 18: no 'check 0x<16 hex digits>' line at the end: the map is cut short"},
        {with("romswap map 2", "romswap map 1"),
         "line 1: map version 1, from an older romswap, has no check line, so a change to it cannot be told: "
         "save the map again with --save-map"},
        {"", "line 1: no 'end' line: the map is cut short"},
        {"romswap: not a map\n", "line 1: not a romswap ROM map (it starts with 'romswap map 2')"},
        {with("romswap map 2", "romswap map 3"), "line 1: map version 3; this romswap reads version 2"},
        // The check line made right again.
        {sealed(text.substr(0, text.size() - 4)), "line 16: no 'end' line: the map is cut short"},
        {sealed(text + "rom 3 1x1\n"), "line 17: text after the end line"},
        {sealed(sealed(text) + "#\n"), "line 19: text after the check line"},
        {with("fingerprint 0x00000000deadbeef", "fingerprint 0xdeadbeef"),
         "line 7: expected one 'design single|warm-boot|ecp5 bytes N fingerprint 0x<16 hex digits>'"},
        {with("image 1 at", "image 2 at"), "line 9: image 2 out of order"},
        {with("rom 2 512x1", "rom 3 512x1"), "line 14: rom 3 out of order"},
        {with("rom 1 256x2", "rom 1 256x0"), "line 10: expected 'rom N DEPTHxWIDTH' after the images"},
        {with("mode 256x16 lanes 2", "mode 256x8 lanes 2"),
         "line 15: mode 256x8 is none of 256x16, 512x8, 1024x4, 2048x2"},
        {with("2:0:0 3:0:256", "2:0:0 3:0:300"),
         "line 15: lane '3:0:300' is not LANE:DATABIT:FIRSTADDRESS of this ROM"},
        {with("2:0:0 3:0:256", "2:0:0 3:1:256"),
         "line 15: lane '3:1:256' is not LANE:DATABIT:FIRSTADDRESS of this ROM"},
        {with("2:0:0 3:0:256", "2:0:0 3:0:512"),
         "line 15: lane '3:0:512' is not LANE:DATABIT:FIRSTADDRESS of this ROM"},
        {with("2:0:0 3:0:256", "2:0:0 16:0:256"),
         "line 15: lane '16:0:256' is not LANE:DATABIT:FIRSTADDRESS of this ROM"},
        {with("2:0:0 3:0:256", "2:0:0 2:0:256"), "line 15: lane 2 twice"},
        {with("bram 2 image 1", "bram 2 image 2"), "line 15: no image 2"},
        {with("bram 2 image 1", "bram 1 image 1"), "line 15: bram of rom 1 outside that rom's lines"},
        {with("2:0:0 3:0:256", "2:0:0"),
         "line 18: ROM 2 in image 1: not every slice is held, each as often as the others"},
        {with("bram 2 image 1 bank 3 column 4 mode 256x16 lanes 2:0:0 3:0:256\n", ""),
         "line 17: ROM 2 lies in no block RAM"},
        {with(bram_1, "bram 1 image 1 bank 3 column 4 mode 256x16 lanes 0:0:0 1:1:0\n"),
         "line 18: ROM 1 lists bank 3 column 4 of image 1 twice"},
        // One ROM's lines doubled as another's, in one port geometry and in two.
        {with("end\n",
              "rom 3 256x2\nconstant 3 1:0\nbram 3 image 0 bank 0 column 7 mode 256x16 lanes 0:0:0 "
              "1:1:0\nbram 3 image 1 bank 3 column 4 mode 256x16 lanes 0:0:0 1:1:0\nend\n"),
         "line 18: ROMs 1 and 3 both lie in slice 0 of image 0, bank 0 column 7: which one it holds cannot "
         "be "
         "told"},
        {with("end\n", "rom 3 256x2\nbram 3 image 1 bank 3 column 4 mode 256x16 lanes 4:0:0 3:1:0\nend\n"),
         "line 17: ROMs 2 and 3 both lie in slice 3 of image 1, bank 3 column 4: which one it holds cannot "
         "be "
         "told"},
        {with("end\n", "rom 3 256x1\nbram 3 image 0 bank 0 column 7 mode 2048x2 lanes 15:0:0\nend\n"),
         "line 17: ROMs 1 and 3 both lie in image 0, bank 0 column 7 (as 256x16 and as 2048x2): which one it "
         "holds cannot be told"},
        // Images that do not fit the file.
        {with("warm-boot", "single"), "line 18: a single stream is one image at 0, the whole file"},
        {with("image 1 at 104250 length 104090", "image 1 at 104250 length 104092"),
         "line 9: image 1 runs past the end of the file's 208340 bytes"},
        {with("image 0 at 160 length 104090", "image 0 at 160 length 104092"),
         "line 9: image 1 starts inside image 0"},
        {with("image 0 at 160", "image 0 at 158"),
         "line 8: image 0 lies in the warm boot file's entries, its first 160 bytes"},
        {with("length 104090\nrom", "length 0\nrom"), "line 9: image 1 is empty"},
        {with("image 1 at 104250 length 104090\n",
              "image 1 at 104250 length 100\nimage 2 at 208336 length 1\nimage 3 at 208337 length 1\n"
              "image 4 at 208338 length 1\nimage 5 at 208339 length 1\n"),
         "line 13: more images than a warm boot file holds"},
        // Constant bits outside the ROM, out of order, or out of place.
        {with("constant 1 1:0", "constant 1 2:0"),
         "line 11: constant bit '2:0' is not DATABIT:0 or DATABIT:1 of this ROM"},
        {with("constant 1 1:0", "constant 1 1:2"),
         "line 11: constant bit '1:2' is not DATABIT:0 or DATABIT:1 of this ROM"},
        {with("constant 1 1:0", "constant 1 1:0 0:1"), "line 11: constant bit 0 out of order"},
        {with("constant 1 1:0", "constant 1 1:0 0:1 1:1"), "line 11: more constant bits than the ROM's 2"},
        {with("constant 1 1:0\n" + bram_1, bram_1 + "constant 1 1:0\n"),
         "line 12: expected one 'constant N DATABIT:VALUE...' right after the line 'rom N'"},
        {with("constant 1 1:0\n", "constant 1 1:0\nconstant 1 0:1\n"),
         "line 12: expected one 'constant N DATABIT:VALUE...' right after the line 'rom N'"},
        {with("rom 2 512x1\n", "rom 2 512x1\nconstant 1 0:0\n"),
         "line 15: expected one 'constant N DATABIT:VALUE...' right after the line 'rom N'"},
        {with("\nend\n", "\nfin\n"), "line 16: unknown line 'fin'"},
        // Words of the map are echoed as other text from outside is.
        {with("\nend\n", "\nf\x1bin\n"), "line 16: unknown line 'f\\x1bin'"},
        {with("mode 256x16 lanes 2", "mode " + std::string(100, '9') + " lanes 2"),
         "line 15: mode 9999999999999999999999999999999999999999... is none of 256x16, 512x8, 1024x4, "
         "2048x2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(parse_map(bytes_of(c.text)).error, c.error);
    }
}

// Any byte of a map changed: refused by the check line; with the check line
// made right again, refused with a line or a map that writes back as text
// that reads as the same map (under the sanitizers, no read outside the
// text).
TEST(RomMap, EveryByteChangedIsRefusedOrReadsBackAlike) {
    const std::string text = two_rom_map;
    const std::string check = sealed(text).substr(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        for (const char c : {'0', '9', ' ', '\n', ':', 'x', '#', '\0'}) {
            if (text[at] == c) continue;
            std::string changed = text;
            changed[at] = c;
            EXPECT_NE(parse_map(bytes_of(changed + check)).error, "") << at << " " << c;
            const map_parse parsed = parse_map(bytes_of(sealed(changed)));
            if (!parsed.error.empty()) {
                EXPECT_TRUE(parsed.error.starts_with("line ")) << parsed.error;
                continue;
            }
            const std::string again = map_text(parsed.map);
            const map_parse reparsed = parse_map(bytes_of(again));
            ASSERT_EQ(reparsed.error, "") << at << " " << c;
            EXPECT_EQ(map_text(reparsed.map), again) << at << " " << c;
        }
    }
}

// The bits an image holds at one value in every word, 0 or 1, in a word of
// several bytes; and a new image that changes one, named at the first
// address where it does.
TEST(ConstantBits, AreFoundAndANewImageChangingOneIsRefused) {
    const rom_geometry g{300, 12};
    std::vector<uint8_t> image = fill_image(g, 3);
    for (uint32_t a = 0; a < g.depth; ++a) {
        image[2 * a] |= 0x01;                             // bit 0 always 1
        image[2 * a + 1] &= static_cast<uint8_t>(~0x04);  // bit 10 always 0
    }
    const std::vector<constant_bit> constant = constant_bits(image, g);
    ASSERT_EQ(constant.size(), 2u);
    EXPECT_EQ(constant[0].bit, 0u);
    EXPECT_EQ(constant[0].value, 1u);
    EXPECT_EQ(constant[1].bit, 10u);
    EXPECT_EQ(constant[1].value, 0u);

    run_rom rom{"new.bin", g, "", {}, {}, {}, constant, {}};
    std::vector<uint8_t> other = fill_image(g, 9);
    for (uint32_t a = 0; a < g.depth; ++a) {
        other[2 * a] |= 0x01;
        other[2 * a + 1] &= static_cast<uint8_t>(~0x04);
    }
    EXPECT_EQ(changes_constant_bit(rom, other), "");
    other[2 * 299 + 1] |= 0x04;
    other[2 * 7] &= 0xFE;
    const std::string why = changes_constant_bit(rom, other);
    EXPECT_TRUE(
        why.starts_with("data bit 0 is 0 at address 7, but it is 1 in every word of the image the "
                        "design was built from: synthesis ties that output of the ROM to 1, "))
        << why;
    other[2 * 7] |= 0x01;
    EXPECT_TRUE(
        changes_constant_bit(rom, other).starts_with("data bit 10 is 1 at address 299, but it is 0 "));
    EXPECT_TRUE(constant_bits(fill_image(g, 3), g).empty());
}

// One block RAM of 256 x 16 rows in bank `bank`, the only candidate, holding
// a 256 x 2 ROM in lanes 0 and 1.
std::vector<family_bram> bram_with(uint32_t bank, const std::vector<uint16_t>& rows) {
    bram_position p{bank, 0, {}, {}};
    for (std::size_t r = 0; r < rows.size(); ++r) p.value[r] = rows[r];
    return {ice40_bram(p, 0)};
}

TEST(ReadRom, GivesTheImageAndNamesCopiesThatDisagree) {
    const rom_geometry g{256, 2};
    rom_location one;
    one.brams = {{0, 0, {{0, 0}, {1, 1}}}};
    rom_location two = one;
    const std::vector<family_bram> in_one = bram_with(0, {0x1, 0x2, 0x3});
    const std::vector<family_bram> in_two = bram_with(1, {0x1, 0x2, 0x1});
    const bram_model* model = &ice40_model();
    held_rom held = read_rom({{"", &one, &in_one, model}}, g);
    EXPECT_EQ(held.disagreement, "");
    std::vector<uint8_t> expected(256);
    expected[0] = 1;
    expected[1] = 2;
    expected[2] = 3;
    EXPECT_EQ(slices_image(held.slices, g), expected);

    held = read_rom(
        {{"image at byte 160 (power-on)", &one, &in_one, model}, {"image at byte 200 (warm boot 0)", &two, &in_two, model}}, g);
    EXPECT_EQ(held.disagreement,
              "the copies of data bit 1 at address 2 disagree: image at byte 160 (power-on), bank 0 column 0 "
              "holds 1, image at byte 200 (warm boot 0), bank 1 column 0 holds 0");

    // The first address where a copy differs from an image, and its bits.
    EXPECT_EQ(image_difference({{"", &one, &in_one, model}, {"", &two, &in_two, model}}, g, image_slices(expected, g)),
              "at address 2, data bit 1 differs (first in bank 1 column 0)");
    std::vector<uint8_t> other = expected;
    other[1] = 1;
    other[5] = 3;
    EXPECT_EQ(image_difference({{"", &one, &in_one, model}}, g, image_slices(other, g)),
              "at address 1, data bits 0-1 differ (first in bank 0 column 0)");
    EXPECT_EQ(image_difference({{"", &one, &in_one, model}}, g, image_slices(expected, g)), "");
    EXPECT_EQ(words_differing(image_slices(expected, g), image_slices(other, g), g), 2u);
}

}  // namespace
