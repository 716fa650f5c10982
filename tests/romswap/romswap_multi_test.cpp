// Warm boot (multi-image) files: their entry table and per-image decode as
// units, and romswap end to end on the icemulti pairs of tests/data, where a
// patch of each top.bin must be its rebuilt.bin byte for byte, with every
// refusal's message and exit status and nothing written.
#include <gtest/gtest.h>

#include "stream-map.h"
#include "harness.h"
#include "plan.h"
#include "swap.h"
#include "synthetic-stream.h"
#include "warm-boot-file.h"

namespace {

const std::string romswap = program_path("romswap");

bytes data_file(const std::string& relative) { return read_file(data_path(relative)); }

void set_offset(bytes& file, uint32_t entry, uint32_t offset) {
    const auto bytes_of_entry = boot_entry(offset, false);
    std::copy(bytes_of_entry.begin() + 9, bytes_of_entry.begin() + 12,
              file.begin() + entry * boot_entry_bytes + 9);
}

// rom2048-up5k with one bit of its first ROM block RAM changed and its CRC
// made right again: a stream that decodes but lacks one slice of the ROM.
bytes up5k_without_slice_6() {
    bytes stream = data_file("rom2048-up5k/top.bin");
    const map_result mapped = map_stream(stream);
    const rom_geometry g{2048, 32};
    const std::vector<bram_position>& candidates = bram_candidates(mapped.map);
    const locate_result located = locate_rom(candidates, image_slices(fill_image(g, 1), g), g);
    stream[row_offset(position_of(candidates, located.location.brams[0]), 0)] ^= 0x01;
    write_check_value(stream, mapped.map.crc_resets.back(), mapped.map.crc_values.back());
    return stream;
}

TEST(WarmBootEntries, NameEachDistinctImageOnceWithItsEntries) {
    EXPECT_EQ(warm_boot_file({data_file("blink-up5k/top.bin"), data_file("rom2048-up5k/top.bin")}, true),
              data_file("multi-one/top.bin"));
    EXPECT_FALSE(is_warm_boot_file(data_file("rom2048-up5k/top.bin")));

    struct expected_image {
        uint32_t offset;
        std::vector<uint32_t> entries;
        std::string name;
    };
    struct example {
        const char* file;
        std::vector<expected_image> images;
    };
    const std::vector<example> examples{
        {"multi-one/top.bin",
         {{160, {0, 1, 3, 4}, "image at byte 160 (power-on, warm boot 0, 2, 3)"},
          {104250, {2}, "image at byte 104250 (warm boot 1)"}}},
        // Aligned at 4 KiB: 0xFF bytes between the two.
        {"multi-two/top.bin",
         {{160, {0, 1, 3, 4}, "image at byte 160 (power-on, warm boot 0, 2, 3)"},
          {106496, {2}, "image at byte 106496 (warm boot 1)"}}},
        {"multi-por/top.bin",
         {{160, {0, 1}, "image at byte 160 (power-on, warm boot 0)"},
          {104250, {2}, "image at byte 104250 (warm boot 1)"},
          {208340, {3}, "image at byte 208340 (warm boot 2)"},
          {312430, {4}, "image at byte 312430 (warm boot 3)"}}},
    };
    for (const example& e : examples) {
        SCOPED_TRACE(e.file);
        const bytes file = data_file(e.file);
        EXPECT_TRUE(is_warm_boot_file(file));
        const boot_table table = map_warm_boot_file(file);
        ASSERT_EQ(error_text(table.error), "");
        ASSERT_EQ(table.images.size(), e.images.size());
        for (std::size_t k = 0; k < e.images.size(); ++k) {
            EXPECT_EQ(table.images[k].offset, e.images[k].offset);
            EXPECT_EQ(table.images[k].length, 104090u);
            EXPECT_EQ(table.images[k].entries, e.images[k].entries);
            EXPECT_EQ(image_name(table.images[k]), e.images[k].name);
        }
    }
}

TEST(WarmBootImages, DecodeAsTheirOwnFilesAtTheirPlaceInTheFile) {
    const boot_table table = map_warm_boot_file(data_file("multi-two/top.bin"));
    ASSERT_EQ(error_text(table.error), "");
    const map_result alone = map_stream(data_file("tworam-up5k/top.bin"));
    ASSERT_EQ(error_text(alone.error), "");
    const uint32_t base = 106496;
    const stream_map& in_file = table.images[1].map;
    ASSERT_EQ(in_file.bram_blocks.size(), alone.map.bram_blocks.size());
    for (std::size_t i = 0; i < in_file.bram_blocks.size(); ++i) {
        const bram_block& a = in_file.bram_blocks[i];
        const bram_block& b = alone.map.bram_blocks[i];
        ASSERT_TRUE(a.bank == b.bank && a.columns == b.columns && a.rows == b.rows &&
                    a.physical_row == b.physical_row && a.at == b.at + base && a.crc == b.crc &&
                    a.crc_known == b.crc_known)
            << "block " << i;
    }
    ASSERT_EQ(in_file.bram_positions.size(), alone.map.bram_positions.size());
    for (std::size_t i = 0; i < in_file.bram_positions.size(); ++i) {
        const bram_position& a = in_file.bram_positions[i];
        const bram_position& b = alone.map.bram_positions[i];
        ASSERT_TRUE(a.bank == b.bank && a.column == b.column && a.value == b.value) << "position " << i;
        for (uint32_t r = 0; r < bram_rows; ++r)
            ASSERT_EQ(row_offset(a, r), row_offset(b, r) + base) << i << " " << r;
    }
    auto shifted = [&](std::vector<uint32_t> offsets) {
        for (uint32_t& offset : offsets) offset += base;
        return offsets;
    };
    EXPECT_EQ(in_file.crc_resets, shifted(alone.map.crc_resets));
    EXPECT_EQ(in_file.crc_values, shifted(alone.map.crc_values));
    EXPECT_EQ(in_file.end, alone.map.end + base);
}

TEST(WarmBootFile, RefusesEachIrregularityWithItsPlace) {
    const bytes two = data_file("multi-two/top.bin");  // images at 160 and 106496, 210586 bytes
    struct fault {
        const char* name;
        bytes file;
        std::string error;
    };
    auto with = [&two](auto change) {
        bytes file = two;
        change(file);
        return file;
    };
    // A stream whose one CRC check comes before any reset: its value would
    // depend on the bytes in front of the image.
    const bytes unreset{0xFF, 0x00, 0x00, 0xFF, 0x7E, 0xAA, 0x99, 0x7E, 0x22, 0x41, 0xAF, 0x01, 0x06, 0x00};
    ASSERT_EQ(error_text(map_stream(unreset).error), "");
    const std::string make_again = "; the file is damaged: make it again with icemulti";
    const std::vector<fault> faults{
        {"a synchronisation byte", with([](bytes& f) { f[97] = 0x00; }),
         "warm boot entry 2 at byte 96: byte 97 is 0x00, expected 0xaa" + make_again},
        {"flags other than cold boot", with([](bytes& f) { f[6] = 0x20; }),
         "power-on entry at byte 0: byte 6 is 0x20, expected 0x00 or 0x10" + make_again},
        {"the reboot command", with([](bytes& f) { f[48] = 0x00; }),
         "warm boot entry 0 at byte 32: byte 48 is 0x00, expected 0x08" + make_again},
        {"the zeros behind an entry", with([](bytes& f) { f[159] = 0x01; }),
         "warm boot entry 3 at byte 128: byte 159 is 0x01, expected 0x00" + make_again},
        {"a file that ends in the entries", with([](bytes& f) { f.resize(100); }),
         "warm boot entry 2 at byte 96: the file ends at byte 100, inside the entry table" + make_again},
        {"an offset into the entries", with([](bytes& f) { set_offset(f, 2, 16); }),
         "warm boot entry 1 at byte 64: image offset 16 is inside the entry table (bytes 0 to 159)" +
             make_again},
        {"an offset past the end", with([](bytes& f) { set_offset(f, 4, 210586); }),
         "warm boot entry 3 at byte 128: image offset 210586 is past the end of the file (210586 bytes)" +
             make_again},
        {"an image inside another", with([](bytes& f) { set_offset(f, 2, 1160); }),
         "image at byte 160 (power-on, warm boot 0, 2, 3) overlaps the image at byte 1160 (warm boot 1): its "
         "wakeup command is at byte 104247" +
             make_again},
        {"a padding byte", with([](bytes& f) { f[105000] = 0x00; }),
         "byte 105000, outside every image, is 0x00, expected the padding 0xff" + make_again},
        {"a byte behind the last image", with([](bytes& f) { f.push_back(0x00); }),
         "byte 210586, outside every image, is 0x00, expected the padding 0xff" + make_again},
        {"a BRAM bit of the second image", with([](bytes& f) { f[106496 + 100000] ^= 0x01; }),
         "image at byte 106496 (warm boot 1): stored CRC 0x9349 at byte 210580 does not verify: the file is "
         "damaged or not from icepack; build it again"},
        {"the second image cut short", with([](bytes& f) { f.resize(200000); }),
         "image at byte 106496 (warm boot 1): truncated stream: it ends at byte 200000 inside the BRAM data "
         "block announced at byte 197710; the file is cut short: copy or build it again"},
        {"a CRC check before any reset", warm_boot_file({unreset}),
         "image at byte 160 (power-on, warm boot 0, 1, 2, 3): CRC check at byte 168 comes before any CRC "
         "reset" +
             make_again},
    };
    for (const fault& f : faults) {
        SCOPED_TRACE(f.name);
        EXPECT_TRUE(is_warm_boot_file(f.file));
        EXPECT_EQ(error_text(map_warm_boot_file(f.file).error), f.error);
    }
}

std::vector<std::string> image_lines(const std::string& out) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < out.size();) {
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
        const char* crcs;
    };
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
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(image_lines(r.out), p.images) << r.out;
        EXPECT_TRUE(r.out.ends_with(std::string(p.crcs) + "wrote new.bin\n")) << r.out;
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
        bytes file = top;
        std::copy(rebuilt.begin() + static_cast<std::ptrdiff_t>(from),
                  rebuilt.begin() + static_cast<std::ptrdiff_t>(to),
                  file.begin() + static_cast<std::ptrdiff_t>(from));
        return file;
    };
    struct selection {
        const char* image;
        bytes expected;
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
    bad_entry[45] = 0x01;
    bytes overlapping = one;
    set_offset(overlapping, 2, 1160);
    bytes bad_crc = one;
    bad_crc[104250 + 100000] ^= 0x01;
    const std::string hint =
        " (synthesis removes data bits the design never reads, and puts small ROMs into logic instead of "
        "block RAM): make the design use every bit of the ROM from block RAM, or give -g the width it keeps\n";
    const std::string none_found =
        " (synthesis puts small ROMs into logic instead of block RAM): check -g and -s, or --from; TOP must "
        "be built from the fill or image they name\n";
    const std::string no_rom =
        "no block RAM holds any of the ROM's 256 slices, in any port geometry" + none_found;
    struct refusal {
        const char* name;
        bytes top;
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<refusal> cases{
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
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const temp_dir dir;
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
    EXPECT_TRUE(dir.read("new.bin") == warm_boot_file({bytes_rom, data_file("fw-rv32-hx1k/rebuilt.bin")}));
}

}  // namespace
