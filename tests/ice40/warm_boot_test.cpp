// Warm boot (multi-image) files as units: the entry table, each image decoded
// as a file of its own at its place in the file, and every irregularity
// refused with the entry or image and the byte it names.
#include <gtest/gtest.h>

#include "harness.h"
#include "stream-map.h"
#include "warm-boot-file.h"

namespace {

// Runs map_warm_boot_file on stored and on assembled multi-image files and compares the table it
// returns with offsets, entry numbers and messages written out in the tests. One test ties the
// assembling helper warm_boot_file to a stored file, one compares an image inside a file with the
// same stream mapped alone, and one damages copies of a good file one change at a time. Where
// images are looked at, the table's error is checked first, because the later checks index into
// it. The tests share no state: each reads its files again through data_file.
bytes data_file(const std::string& relative) { return read_file(data_path(relative)); }

// The file is taken by value, so the cut leaves the caller's copy whole. An n above the file's
// size would append zero bytes instead of cutting.
bytes first_bytes(bytes file, std::size_t n) {
    file.resize(n);
    return file;
}

TEST(WarmBootEntries, NameEachDistinctImageOnceWithItsEntries) {
    // The assembled file must equal the stored one byte for byte, because the refusal test further
    // down builds some of its damaged files with the same helper.
    EXPECT_EQ(warm_boot_file({data_file("blink-up5k/top.bin"), data_file("rom2048-up5k/top.bin")}, true),
              data_file("multi-one/top.bin"));
    EXPECT_FALSE(is_warm_boot_file(data_file("rom2048-up5k/top.bin")));

    struct expected_image {
        uint32_t offset;
        // Numbered by place in the table: 0 is the power-on entry and k + 1 is warm boot k, so {0,
        // 1, 3, 4} reads as power-on and warm boot 0, 2, 3.
        std::vector<uint32_t> entries;
        std::string name;
    };
    struct example {
        const char* file;
        std::vector<expected_image> images;
    };
    // Five entries of 32 bytes put the first image at byte 160. With 104090 bytes per image the
    // next one starts at 160 + 104090 = 104250, or, aligned, at 26 * 4096 = 106496.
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
        // The loop below indexes both lists with one k, so a differing count has to end the test
        // here.
        ASSERT_EQ(table.images.size(), e.images.size());
        for (std::size_t k = 0; k < e.images.size(); ++k) {
            EXPECT_EQ(table.images[k].offset, e.images[k].offset);
            // The length stops at the image's own end: in multi-two the padding from byte 104250
            // to 106495 belongs to neither image.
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
    // Equal counts come first, since the loop reads both vectors at the same index.
    ASSERT_EQ(in_file.bram_blocks.size(), alone.map.bram_blocks.size());
    for (std::size_t i = 0; i < in_file.bram_blocks.size(); ++i) {
        const bram_block& a = in_file.bram_blocks[i];
        const bram_block& b = alone.map.bram_blocks[i];
        // Only the place of a block moves with the image. The CRC register follows from the bytes
        // fed to it, not from their offset, so crc and crc_known have to match unshifted.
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
        // The place of a position is compared through row_offset for every row, so a base missing
        // from some of the rows would show.
        for (uint32_t r = 0; r < bram_rows; ++r)
            ASSERT_EQ(row_offset(a, r), row_offset(b, r) + base) << i << " " << r;
    }
    // Works on a copy, so the offsets of the stream mapped alone stay as they are for the checks
    // that follow.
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
    // Each call starts from a new copy of the good file, so a row holds its own change and none of
    // the earlier ones.
    auto with = [&two](auto change) {
        bytes file = two;
        change(file);
        return file;
    };
    // A stream whose one CRC check comes before any reset: its value would
    // depend on the bytes in front of the image.
    const bytes unreset{0xFF, 0x00, 0x00, 0xFF, 0x7E, 0xAA, 0x99, 0x7E, 0x22, 0x41, 0xAF, 0x01, 0x06, 0x00};
    // Mapped alone, this stream is accepted. The refusal in the last row therefore comes from its
    // being an image in a larger file, where its check at byte 8 is found at 160 + 8 = 168.
    ASSERT_EQ(error_text(map_stream(unreset).error), "");
    // Ends the messages about the table and the layout of the file. An image whose CRC fails or
    // that is cut short carries other advice, to build or copy it again.
    const std::string make_again = "; the file is damaged: make it again with icemulti";
    // The numbers sit on the edges: offset 210586 equals the file size, so it is the first one
    // past the end, and a file of 100 bytes stops inside the entry at 96 to 127. Offset 1160 lies
    // 1000 bytes into the first image, which runs on to 104250. The same flipped bit in either
    // image fails the check 104084 bytes into it: 160 + 104084 = 104244 and 106496 + 104084 =
    // 210580.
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
        {"an offset into the entries", with([](bytes& f) { set_boot_offset(f, 2, 16); }),
         "warm boot entry 1 at byte 64: image offset 16 is inside the entry table (bytes 0 to 159)" +
             make_again},
        {"an offset past the end", with([](bytes& f) { set_boot_offset(f, 4, 210586); }),
         "warm boot entry 3 at byte 128: image offset 210586 is past the end of the file (210586 bytes)" +
             make_again},
        {"an image inside another", with([](bytes& f) { set_boot_offset(f, 2, 1160); }),
         "image at byte 160 (power-on, warm boot 0, 2, 3) overlaps the image at byte 1160 (warm boot 1): its "
         "wakeup command is at byte 104247" +
             make_again},
        // An image that fails on its own bytes, and one cut short with the
        // next image right behind it: each refused as itself, not as an
        // overlap, whatever its decode meets running on.
        {"a BRAM bit of the first image", with([](bytes& f) { f[160 + 100000] ^= 0x01; }),
         "image at byte 160 (power-on, warm boot 0, 2, 3): stored CRC 0x77f4 at byte 104244 does not verify: "
         "the file is damaged or not from icepack; build it again"},
        {"the first image cut short",
         warm_boot_file(
             {first_bytes(data_file("rom2048-up5k/top.bin"), 100000), data_file("blink-up5k/top.bin")}),
         "image at byte 160 (power-on, warm boot 0, 2, 3): truncated stream: it ends at byte 100160 inside "
         "the BRAM data block announced at byte 99098; the file is cut short: copy or build it again"},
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
        // Damage must not stop a file from being recognised, even when only 100 bytes are left;
        // otherwise a caller that asks this first would never reach the detailed message.
        EXPECT_TRUE(is_warm_boot_file(f.file));
        EXPECT_EQ(error_text(map_warm_boot_file(f.file).error), f.error);
    }
}

}  // namespace
