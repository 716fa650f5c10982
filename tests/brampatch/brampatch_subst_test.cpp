// brampatch end to end on an up5k-sized stream whose BRAM holds the whole
// fill: what it writes for each kind of new ROM image, and how it
// refuses a ROM image it cannot read.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness.h"
#include "other-image.h"
#include "synthetic-stream.h"

namespace {

bytes padded(bytes image) {
    image.resize(8192, 0);
    return image;
}

struct patch_case {
    const char* name;
    bytes rom;           // the file "rom.bin"
    bytes image;         // the 8192-byte image brampatch must put in place
    std::string header;  // its report of reading rom.bin
};

TEST(BrampatchSubstitution, PutsTheNewImageInPlaceOfTheFill) {
    const stream_layout layout = up5k_layout();
    const synthetic_stream top = build_stream(layout, pattern_bytes());
    const bytes rom = other_image(8192);
    bytes longer = rom;
    longer.insert(longer.end(), 100, 0x5A);
    const std::vector<patch_case> cases{
        {"the fill image leaves every word as it was", pattern_bytes(), pattern_bytes(),
         "read 8192 bytes from rom\n"},
        {"a new image", rom, rom, "read 8192 bytes from rom\n"},
        // Zero-filled tables: every matched word becomes 0x0000.
        {"an empty file", {}, padded({}), "read 0 bytes from rom\n"},
        {"a short file is padded with zero bytes", other_image(1000), padded(other_image(1000)),
         "read 1000 bytes from rom\n"},
        {"a longer file is cut at 8192 bytes", longer, rom,
         "read 8192 bytes from rom\nrom.bin is longer than 8192 bytes; the rest is ignored\n"},
    };
    for (const patch_case& c : cases) {
        SCOPED_TRACE(c.name);
        const temp_dir dir;
        dir.write("top.bin", top.data);
        dir.write("rom.bin", c.rom);
        const run_result r = run_in(dir, program_path("brampatch"));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.header + top.patch_report);

        // The wakeup command's trailing 0x00 is dropped and one 0x00 is
        // appended, so the patched stream is exactly the one built from the
        // new image, CRC check values included.
        const bytes written = dir.read("new.bin");
        const synthetic_stream expected = build_stream(layout, c.image);
        EXPECT_TRUE(written == expected.data) << "new.bin differs from the stream built from the image";
        ASSERT_EQ(written.size(), top.data.size());
        for (std::size_t end : top.crc_ends) EXPECT_EQ(stream_crc(written, top.crc_from, end), 0) << end;
    }
}

TEST(BrampatchSubstitution, StopsWhenTheRomImageCannotBeRead) {
    struct rom_failure {
        const char* name;
        bool directory;  // else missing
        const char* err;
    };
    const bytes top = build_stream(up5k_layout(), pattern_bytes()).data;
    for (const rom_failure c :
         {rom_failure{"missing", false, "couldn't open rom.bin: No such file or directory\n"},
          rom_failure{"a directory", true, "couldn't read rom.bin: Is a directory\n"}}) {
        SCOPED_TRACE(c.name);
        const temp_dir dir;
        dir.write("top.bin", top);
        if (c.directory) std::filesystem::create_directory(dir.path / "rom.bin");
        const run_result r = run_in(dir, program_path("brampatch"));
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(dir.read("new.bin"), bytes{});
    }
}

}  // namespace
