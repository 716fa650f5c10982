// Warm boot (multi-image) files: romswap end to end on the icemulti pairs of
// tests/data, where a patch of each top.bin must be its rebuilt.bin byte for
// byte, with every refusal's message and exit status and nothing written.
#include <gtest/gtest.h>

#include "stream-map.h"
#include "harness.h"
#include "ice40-positions.h"
#include "plan.h"
#include "swap.h"
#include "synthetic-stream.h"
#include "warm-boot-file.h"

namespace {

const std::string romswap = program_path("romswap");

bytes data_file(const std::string& relative) { return read_file(data_path(relative)); }

// rom2048-up5k with one bit of its first ROM block RAM changed and its CRC
// made right again: a stream that decodes but lacks one slice of the ROM.
bytes up5k_without_slice_6() {
    // The damage is aimed: the stream is mapped, the ROM located in it by the slices of its own
    // fill, and the flip put into row 0 of the first block RAM found. A slice is one data bit at
    // 256 addresses, so 2048 x 32 makes 256 slices and one flipped bit spoils one of them. The
    // case that uses this stream expects data bit 13 at addresses 0-255 to be missing.
    bytes stream = data_file("rom2048-up5k/top.bin");
    const map_result mapped = map_stream(stream);
    const rom_geometry g{2048, 32};
    const std::vector<bram_position>& candidates = bram_candidates(mapped.map);
    const locate_result located = locate_rom(candidates, image_slices(fill_image(g, 1), g), g);
    stream[row_offset(position_of(candidates, located.location.brams[0]), 0)] ^= 0x01;
    // This has to follow the flip, since the check value depends on the bytes before it. With the
    // old value left in place the run would end in the CRC refusal and never reach the search for
    // the ROM.
    write_check_value(stream, mapped.map.crc_resets.back(), mapped.map.crc_values.back());
    return stream;
}

// Picks the per-image lines out of a report, in the order printed, so that a test can compare them
// without the location and count lines around them. An empty report gives an empty list.
std::vector<std::string> image_lines(const std::string& out) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < out.size();) {
        // On a last line without a newline, end is npos: substr then takes the rest of the text
        // and at moves to out.size(), which ends the loop. For "a\nb" the lines are "a" from 0 and
        // "b" from 2.
        const std::size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        if (line.starts_with("image at byte ")) lines.push_back(line);
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
}

TEST(RomswapWarmBoot, PatchesEveryImageThatHoldsTheRomAsTheRebuildHasIt) {
    struct pair {
        const char* name;
        std::vector<std::string> images;
        // The report's CRC line, expected directly before "wrote new.bin". In these pairs the
        // rewritten count equals the number of images and the changed count the number of patched
        // ones.
        const char* crcs;
    };
    // The entry table takes 160 bytes, five entries of 32, so the first image starts at byte 160.
    // At 104090 bytes each, images stored back to back start at 104250, 208340 and 312430. The
    // second image of multi-two starts at 106496 instead, 2246 bytes after the first one ends, so
    // an image's place has to come from its entry and not from the end of the one before.
    const std::vector<pair> pairs{
        {"multi-one",
         {"image at byte 160 (power-on, warm boot 0, 2, 3), 104090 bytes: no ROM, copied unchanged",
          "image at byte 104250 (warm boot 1), 104090 bytes: ROM patched"},
         "CRC values rewritten: 2 (1 changed)\n"},
        {"multi-two",
         {"image at byte 160 (power-on, warm boot 0, 2, 3), 104090 bytes: ROM patched",
          "image at byte 106496 (warm boot 1), 104090 bytes: ROM patched"},
         "CRC values rewritten: 2 (2 changed)\n"},
        {"multi-por",
         {"image at byte 160 (power-on, warm boot 0), 104090 bytes: ROM patched",
          "image at byte 104250 (warm boot 1), 104090 bytes: no ROM, copied unchanged",
          "image at byte 208340 (warm boot 2), 104090 bytes: ROM patched",
          "image at byte 312430 (warm boot 3), 104090 bytes: ROM patched"},
         "CRC values rewritten: 4 (3 changed)\n"},
    };
    for (const pair& p : pairs) {
        SCOPED_TRACE(p.name);
        const temp_dir dir;
        dir.write("top.bin", data_file(std::string(p.name) + "/top.bin"));
        dir.write("rom.bin", sample_rom_image());
        const run_result r = run_in(dir, romswap);
        EXPECT_EQ(r.err, "");
        // A failed ASSERT leaves the whole test, not just this round of the loop, so new.bin is
        // not read after a run that failed. The check of stderr comes first so that the refusal's
        // text is shown.
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(image_lines(r.out), p.images) << r.out;
        EXPECT_TRUE(r.out.ends_with(std::string(p.crcs) + "wrote new.bin\n")) << r.out;
        // Comparing whole files also covers what lies outside the patched images: the entry table,
        // the images copied as they are and the gap in multi-two.
        EXPECT_TRUE(dir.read("new.bin") == data_file(std::string(p.name) + "/rebuilt.bin"));
    }

    // The whole report of one: an image without the ROM, then the ROM's place
    // as for a single stream.
    const temp_dir dir;
    dir.write("top.bin", data_file("multi-one/top.bin"));
    dir.write("rom.bin", sample_rom_image());
    const run_result r = run_in(dir, romswap);
    // The ROM's image is rom2048-up5k, whose location --check reports alone.
    dir.write("up5k.bin", data_file("rom2048-up5k/top.bin"));
    std::string location = run_in(dir, romswap, {"--check", "up5k.bin"}).out;
    // Cuts the closing line of --check by its length, which leaves the ROM header and the block
    // RAM lines. The literal has to stay as long as the line the program prints.
    location.erase(location.size() - std::string("check only: nothing written\n").size());
    EXPECT_EQ(r.out,
              "image at byte 160 (power-on, warm boot 0, 2, 3), 104090 bytes: no ROM, copied unchanged\n"
              "image at byte 104250 (warm boot 1), 104090 bytes: ROM patched\n" +
                  location +
                  "words changed: 2048 of 2048\nblock RAM rows changed: 4095 of 4096 (the 16-bit rows "
                  "that hold those words' bits)\n"
                  "CRC values rewritten: 2 (1 changed)\nwrote new.bin\n");
}

TEST(RomswapWarmBoot, ImageOptionPatchesThatImageAloneAndCheckWritesNothing) {
    const bytes top = data_file("multi-por/top.bin");
    const bytes rebuilt = data_file("multi-por/rebuilt.bin");
    // top.bin with the bytes of one image as the rebuild has them.
    auto rebuilt_in = [&](std::size_t from, std::size_t to) {
        // Replaces bytes from up to but not including to, at the same offsets in both files, so it
        // relies on the rebuild having the layout of top.bin. An image's stored CRC lies inside
        // its range: in an image of 104090 bytes it is at byte 104084.
        bytes file = top;
        std::copy(rebuilt.begin() + static_cast<std::ptrdiff_t>(from),
                  rebuilt.begin() + static_cast<std::ptrdiff_t>(to),
                  file.begin() + static_cast<std::ptrdiff_t>(from));
        return file;
    };
    struct selection {
        const char* image;
        bytes expected;
        // Left empty, the image lines are not compared and the case rests on the bytes of new.bin
        // alone.
        std::vector<std::string> images;
    };
    // (Its power-on image is warm boot image 0 as well, which --image refuses.)
    const std::vector<selection> selections{
        {"2", rebuilt_in(208340, 312430), {}},
        {"3",
         rebuilt_in(312430, top.size()),
         {"image at byte 160 (power-on, warm boot 0), 104090 bytes: not selected, copied unchanged",
          "image at byte 104250 (warm boot 1), 104090 bytes: not selected, copied unchanged",
          "image at byte 208340 (warm boot 2), 104090 bytes: not selected, copied unchanged",
          "image at byte 312430 (warm boot 3), 104090 bytes: ROM patched"}},
    };
    for (const selection& s : selections) {
        SCOPED_TRACE(s.image);
        const temp_dir dir;
        dir.write("top.bin", top);
        dir.write("rom.bin", sample_rom_image());
        const run_result r = run_in(dir, romswap, {"--image", s.image});
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(r.status, 0);
        if (!s.images.empty()) {
            EXPECT_EQ(image_lines(r.out), s.images) << r.out;
        }
        EXPECT_TRUE(dir.read("new.bin") == s.expected);
    }

    const temp_dir dir;
    dir.write("top.bin", data_file("multi-two/top.bin"));
    // No rom.bin is written here: --check works without one, and its image lines say "ROM found"
    // where a patch says "ROM patched".
    const run_result r = run_in(dir, romswap, {"--check"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(
        image_lines(r.out),
        (std::vector<std::string>{"image at byte 160 (power-on, warm boot 0, 2, 3), 104090 bytes: ROM found",
                                  "image at byte 106496 (warm boot 1), 104090 bytes: ROM found"}));
    EXPECT_TRUE(r.out.ends_with("bank 2 column 7: 2048 x 2, data bits 30-31 at addresses 0-2047\n"
                                "check only: nothing written\n"))
        << r.out;
    EXPECT_FALSE(dir.exists("new.bin"));
}

TEST(RomswapWarmBoot, RefusalsNameTheEntryOrImageAndWriteNothing) {
    const bytes one = data_file("multi-one/top.bin");
    bytes first_byte_damaged = one;
    first_byte_damaged[0] = 0x00;
    bytes bad_entry = one;
    // Warm boot entry 0 starts at byte 32, after the power-on entry, so this is its byte 13, which
    // the refusal expects to be 0x00.
    bad_entry[45] = 0x01;
    bytes overlapping = one;
    // Entry 0 is the power-on entry, so entry 2 is warm boot 1. Its new offset of 1160 falls
    // inside the image that starts at byte 160 and runs to 104250.
    set_boot_offset(overlapping, 2, 1160);
    bytes bad_crc = one;
    // Byte 100000 of the second image, a BRAM data bit. The stored CRC that then fails is at byte
    // 104084 of that image, which the message gives as file offset 104250 + 104084 = 208334.
    bad_crc[104250 + 100000] ^= 0x01;
    const std::string hint =
        " (synthesis removes data bits the design never reads, and puts small ROMs into logic instead of "
        "block RAM): make the design use every bit of the ROM from block RAM, or give -g the width it keeps\n";
    const std::string none_found =
        " (synthesis puts small ROMs into logic instead of block RAM): check -g and -s, or --from; TOP must "
        "be built from the fill or image they name\n";
    const std::string no_rom =
        "no block RAM holds any of the ROM's 256 slices, in any port geometry" + none_found;
    // Each message has to say where the trouble is: the entry and byte for a damaged table, the
    // image's offset and boot numbers for trouble inside an image, or the number of images
    // searched when none holds the ROM. The --image cases turn on sharing: an image stored once
    // for several entries cannot be patched for one of them alone, so the request is refused, with
    // --check as well.
    const std::vector<refusal_case> cases{
        {"an entry byte",
         bad_entry,
         {},
         "top.bin: warm boot entry 0 at byte 32: byte 45 is 0x01, expected 0x00; the file is damaged: make "
         "it again with icemulti\n"},
        // The first byte damaged: no longer read as a warm boot file, its
        // commands still say what it was.
        {"the first byte of the entry table",
         first_byte_damaged,
         {},
         "top.bin: a command of a multi-image (warm boot) file, command 0x44 with payload 0x030000a0 at byte "
         "39, but no entry table as icemulti writes it at the start: the file is damaged; make it again with "
         "icemulti\n"},
        {"overlapping images",
         overlapping,
         {},
         "top.bin: image at byte 160 (power-on, warm boot 0, 2, 3) overlaps the image at byte 1160 (warm "
         "boot 1): "
         "its wakeup command is at byte 104247; the file is damaged: make it again with icemulti\n"},
        {"an image that does not decode",
         bad_crc,
         {"--check"},
         "top.bin: image at byte 104250 (warm boot 1): stored CRC 0x77f4 at byte 208334 does not verify: the "
         "file is damaged or not from icepack; build it again\n"},
        {"part of the ROM in an image",
         warm_boot_file({data_file("blink-up5k/top.bin"), up5k_without_slice_6()}),
         {},
         "top.bin: image at byte 104250 (warm boot 1): ROM incomplete: data bit 13 at addresses 0-255 not "
         "found in any block RAM" +
             hint},
        {"no image with the ROM",
         warm_boot_file({data_file("blink-up5k/top.bin")}),
         {},
         "top.bin: in its only image: " + no_rom},
        {"no image with the ROM, of several",
         warm_boot_file({data_file("blink-up5k/top.bin"), data_file("blink-up5k/top.bin")}),
         {},
         "top.bin: in none of its 2 images: " + no_rom},
        {"no ROM in the image asked for",
         data_file("multi-por/top.bin"),
         {"--image", "1"},
         "top.bin: image at byte 104250 (warm boot 1): " + no_rom},
        {"an image asked of a single stream",
         data_file("rom2048-up5k/top.bin"),
         {"--image", "0"},
         "top.bin: not a multi-image (warm boot) file, so no --image: leave it out\n"},
        // One image stored for several entries: a patch changes them all.
        {"the power-on image, stored once for warm boot image 0 too",
         data_file("multi-por/top.bin"),
         {"--image", "por"},
         "top.bin: --image por: the image at byte 160 is also warm boot image 0 (the file stores it once "
         "for both), so a patch of it changes every one: leave --image out, and every image holding the ROM "
         "is patched\n"},
        {"a warm boot image stored once for three other entries",
         data_file("multi-two/top.bin"),
         {"--image", "0", "--check"},
         "top.bin: --image 0: the image at byte 160 is also the power-on image and warm boot images 2 and 3 "
         "(the file stores it once for all of them), so a patch of it changes every one: leave --image out, "
         "and every image holding the ROM is patched\n"},
        {"no fifth image", one, {"--image", "4"}, "romswap: --image needs 0, 1, 2, 3 or por, not 4\n"},
        {"--image without a value", one, {"--image"}, "romswap: --image needs 0, 1, 2, 3 or por\n"},
    };
    const bytes old_output{'o', 'l', 'd', '\n'};
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.name);
        const temp_dir dir;
        // An output from an earlier run is in place before the refused one, so a run that wrote
        // anyway would have something to spoil. With rom.bin present too, no case can stop at a
        // missing ROM file instead of the reason it is about.
        dir.write("new.bin", old_output);
        dir.write("top.bin", c.top);
        dir.write("rom.bin", sample_rom_image());
        expect_refused(dir, romswap, c.args, c.err);
    }
}

// A warm boot file of two designs built with their own firmware: --from the
// RV32-style image patches the image that holds it, block RAM by block RAM,
// and copies the byte ROM's image, which holds none of it, as it is.
TEST(RomswapWarmBoot, PatchesADesignBuiltWithItsFirmware) {
    const bytes rv32 = data_file("fw-rv32-hx1k/top.bin");
    const bytes bytes_rom = data_file("fw-bytes-hx1k/top.bin");
    const temp_dir dir;
    // The order sets the offsets: the byte ROM's design comes first at 160, and at 32220 bytes it
    // puts the RV32 design at 32380, where warm boot 1 points.
    dir.write("top.bin", warm_boot_file({bytes_rom, rv32}));
    dir.write("fw.hex", data_file("fw-rv32-hx1k/from.hex"));
    dir.write("rom.hex", data_file("fw-rv32-hx1k/new.hex"));
    const run_result r = run_in(dir, romswap, {"--from", "fw.hex", "top.bin", "rom.hex"});
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(image_lines(r.out),
              (std::vector<std::string>{
                  "image at byte 160 (power-on, warm boot 0, 2, 3), 32220 bytes: no ROM, copied unchanged",
                  "image at byte 32380 (warm boot 1), 32220 bytes: ROM patched"}))
        << r.out;
    // The expected file is put together the same way from the untouched first design and the
    // second one's rebuild, so it also checks that the entry table did not change.
    EXPECT_TRUE(dir.read("new.bin") == warm_boot_file({bytes_rom, data_file("fw-rv32-hx1k/rebuilt.bin")}));
}

}  // namespace
