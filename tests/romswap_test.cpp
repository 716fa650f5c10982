// romswap end to end: on the committed example bitstreams, current and
// legacy arrangement alike, its output is the rebuilt bitstream byte for
// byte; on synthetic streams it patches brampatch's own tables; and each
// refusal has its message and exit status and leaves an existing output
// untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "harness.h"
#include "synthetic-stream.h"

namespace fs = std::filesystem;

namespace {

// Initialised before main, which works because program_path joins just a compile-time directory
// and its argument and needs no other global to be ready.
const std::string romswap = program_path("romswap");

// The whole location report expected for rom2048-up5k, compared by both the plain run and --check.
// Lines go by slice number, not by bank, and their order matters because the output is compared as
// one string.
const char* const up5k_locations =
    "arrangement: current\n"
    "slice 0: bank 2 column 9\n"
    "slice 1: bank 1 column 1\n"
    "slice 2: bank 1 column 2\n"
    "slice 3: bank 3 column 0\n"
    "slice 4: bank 1 column 0\n"
    "slice 5: bank 0 column 8\n"
    "slice 6: bank 0 column 7\n"
    "slice 7: bank 0 column 9\n"
    "slice 8: bank 3 column 2\n"
    "slice 9: bank 1 column 4\n"
    "slice 10: bank 1 column 3\n"
    "slice 11: bank 3 column 1\n"
    "slice 12: bank 3 column 3\n"
    "slice 13: bank 2 column 8\n"
    "slice 14: bank 2 column 7\n"
    "slice 15: bank 3 column 4\n";

// Runs romswap with no arguments, so it takes top.bin and rom.bin from its working directory and
// writes new.bin. The same sample image goes into each design, and the result must equal the
// rebuilt.bin stored beside that design's top.bin.
TEST(RomswapExamples, WritesTheRebuiltBitstream) {
    struct example {
        const char* design;
        const char* arrangement;
        // Last report lines before "wrote new.bin", newline included, since the check below
        // appends that line directly.
        const char* counts;
    };
    // The sample image differs from the fill image in all but one of the
    // 4096 slice words of the current arrangement, and in all of them in the
    // legacy one; the one CRC check covers the BRAM data.
    const char* const current_counts = "words changed: 4095 of 4096\nCRC values rewritten: 1 (1 changed)\n";
    const std::vector<example> examples{
        {"rom2048-up5k", "current", current_counts},
        {"rom2048-hx8k", "current", current_counts},
        {"rom2048-hx1k", "current", current_counts},
        {"rom2048-u4k", "current", current_counts},
        {"tworam-up5k", "current", current_counts},
        {"legacy-up5k", "legacy", "words changed: 4096 of 4096\nCRC values rewritten: 1 (1 changed)\n"},
    };
    for (const example& e : examples) {
        SCOPED_TRACE(e.design);
        // A fresh directory per design, so a new.bin from the previous one can't satisfy the
        // comparison.
        const temp_dir dir;
        dir.write("top.bin", read_file(data_path(std::string(e.design) + "/top.bin")));
        dir.write("rom.bin", sample_rom_image());
        const run_result r = run_in(dir, romswap);
        EXPECT_EQ(r.err, "");
        // Fatal on purpose: after a failed run new.bin may not exist, and reading it would throw
        // instead of reporting the status. It ends the whole test, so later designs are then not
        // tried.
        ASSERT_EQ(r.status, 0);
        // Just the start and end of the report are compared here; the location lines between them
        // differ by design and are left to the next test.
        EXPECT_TRUE(r.out.starts_with("arrangement: " + std::string(e.arrangement) + "\n")) << r.out;
        EXPECT_TRUE(r.out.ends_with(std::string(e.counts) + "wrote new.bin\n")) << r.out;
        // Compared inside EXPECT_TRUE so that a mismatch doesn't print two whole bitstreams.
        EXPECT_TRUE(dir.read("new.bin") == read_file(data_path(std::string(e.design) + "/rebuilt.bin")));
    }
}

// Names all three files explicitly, none of them a default, and compares the complete report,
// including the output name in its last line.
TEST(RomswapExamples, ReportsWhereTheRomSits) {
    const temp_dir dir;
    dir.write("design.bin", read_file(data_path("rom2048-up5k/top.bin")));
    dir.write("image.bin", sample_rom_image());
    const run_result r = run_in(dir, romswap, {"-o", "patched.bin", "design.bin", "image.bin"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              std::string(up5k_locations) +
                  "words changed: 4095 of 4096\nCRC values rewritten: 1 (1 changed)\nwrote patched.bin\n");
    EXPECT_TRUE(dir.read("patched.bin") == read_file(data_path("rom2048-up5k/rebuilt.bin")));
    // With -o given, the default output name must stay unused.
    EXPECT_FALSE(dir.exists("new.bin"));
}

// Swapping in the image the design already holds must change nothing. The CRC is still recomputed
// and counted as rewritten, but as 0 changed because it comes out with the same value.
TEST(RomswapExamples, WritesTheInputBackWithTheFillImage) {
    const temp_dir dir;
    const bytes top = read_file(data_path("tworam-up5k/top.bin"));
    dir.write("top.bin", top);
    dir.write("rom.bin", fill_image());
    const run_result r = run_in(dir, romswap);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(
        r.out.ends_with("words changed: 0 of 4096\nCRC values rewritten: 1 (0 changed)\nwrote new.bin\n"))
        << r.out;
    EXPECT_TRUE(dir.read("new.bin") == top);
}

// The three runs share one directory and their order matters: --check comes while rom.bin is
// absent, and new.bin must still be missing before the -q run creates it.
TEST(RomswapOptions, CheckQuietAndHelp) {
    const temp_dir dir;
    dir.write("top.bin", read_file(data_path("rom2048-up5k/top.bin")));

    // --check needs no ROM image and writes nothing.
    run_result r = run_in(dir, romswap, {"--check"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(up5k_locations) + "check only: nothing written\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(dir.exists("new.bin"));

    // Added only now, so the --check run above has shown that it works without a ROM image.
    dir.write("rom.bin", sample_rom_image());
    r = run_in(dir, romswap, {"-q"});
    EXPECT_EQ(r.status, 0);
    // Quiet drops the report, locations and counts alike, yet the file written is the same as
    // without -q.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(dir.read("new.bin") == read_file(data_path("rom2048-up5k/rebuilt.bin")));

    r = run_in(dir, romswap, {"-h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("usage: romswap [-o OUT] [--image N|por] [--check] [-q] [TOP [ROM]]\n"))
        << r.out;
    EXPECT_EQ(r.err, "");
}

// up5k's BRAM banks (widths 160, 80, 160, 80, two 128-row blocks each) with
// brampatch's search table laid out as BRAM positions: entry 16p + m of the
// table at physical row p of the position that holds slice m.
struct slice_place {
    // Compared with the bank number in the layout, not used as an index into bram_banks.
    uint32_t bank;
    // Counts 16-bit columns within the bank, so it must stay below width / 16: 10 for a 160-wide
    // bank, 5 for an 80-wide one. A larger value would land in the next row's slots.
    uint32_t column;
    uint32_t slice;
};

// Takes the up5k layout and replaces just the slots of its BRAM banks, so the rest of the stream
// keeps its usual shape. Leaving out a place or adding one gives the incomplete and uneven ROMs of
// the refusal tests.
stream_layout positions_layout(const std::vector<slice_place>& places) {
    stream_layout layout = up5k_layout();
    for (bram_bank_layout& bank : layout.bram_banks) {
        const uint32_t columns = bank.width / 16;
        // Clears the table order that up5k_layout put there; otherwise slots outside the given
        // places would still carry ROM entries.
        std::fill(bank.slots.begin(), bank.slots.end(), unused_word);
        for (const slice_place& place : places) {
            if (place.bank != bank.bank) continue;
            // Rows 0 to 255 span both 128-row blocks. For bank 3, column 2, slice 12, row 5 is
            // slot 5 * 5 + 2 = 27 and gets entry 16 * 5 + 12 = 92.
            for (uint32_t p = 0; p < 256; ++p)
                bank.slots[p * columns + place.column] = static_cast<int>(16 * p + place.slice);
        }
    }
    return layout;
}

// One complete ROM in the legacy arrangement: 10 + 5 + 1 places, with each slice from 0 to 15
// exactly once.
std::vector<slice_place> legacy_places() {
    std::vector<slice_place> places;
    // Bank 0 runs backwards: column 0 holds slice 9 and column 9 holds slice 0.
    for (uint32_t c = 0; c < 10; ++c) places.push_back({0, c, 9 - c});
    for (uint32_t c = 0; c < 5; ++c) places.push_back({3, c, 10 + c});
    // Slice 15 sits alone in bank 2, whose other columns stay unused.
    places.push_back({2, 7, 15});
    return places;
}

// Builds the same synthetic stream twice, once with the fill and once with the sample. Patching
// the first must give the second exactly, CRC values included.
TEST(RomswapLegacy, PatchesBrampatchsTablesExactly) {
    const stream_layout layout = positions_layout(legacy_places());
    const bytes fill = fill_image();
    const bytes sample = sample_rom_image();
    uint32_t changed = 0;
    // The expected count comes from the two images themselves, one for each table entry that
    // differs, so it follows the sample image if that is replaced.
    for (uint32_t k = 0; k < 4096; ++k) changed += permuted_entry(fill, k) != permuted_entry(sample, k);

    const temp_dir dir;
    dir.write("top.bin", build_stream(layout, fill).data);
    dir.write("rom.bin", sample);
    const run_result r = run_in(dir, romswap);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    std::string expected = "arrangement: legacy\n";
    // The report goes by slice, while legacy_places lists banks and columns, hence the search for
    // each m. The first line comes out as "slice 0: bank 0 column 9".
    for (uint32_t m = 0; m < 16; ++m) {
        for (const slice_place& place : legacy_places())
            if (place.slice == m)
                expected += "slice " + std::to_string(m) + ": bank " + std::to_string(place.bank) +
                            " column " + std::to_string(place.column) + "\n";
    }
    // The first CRC check covers the CRAM alone.
    expected += "words changed: " + std::to_string(changed) + " of 4096\n" +
                "CRC values rewritten: 2 (1 changed)\nwrote new.bin\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_TRUE(dir.read("new.bin") == build_stream(layout, sample).data);
}

// Each case gets its own directory with an old new.bin and the case's files, then checks status,
// exact message, silence on standard output and an unchanged directory listing.
TEST(RomswapRefusals, NameTheFileAndTheReasonAndKeepTheOldOutput) {
    const bytes top = read_file(data_path("rom2048-up5k/top.bin"));
    // The flipped bit lies before the stored CRC at byte 104084, so the stored value stays as it
    // was and the data no longer matches it.
    bytes bad_crc = top;
    bad_crc[100000] ^= 0x01;  // a BRAM data bit
    bytes cut = top;
    // Byte 50000 falls inside the CRAM data block announced at byte 44332, so the stream ends in
    // the middle of a block rather than between commands.
    cut.resize(50000);
    auto legacy_with = [](std::vector<slice_place> places) {
        return build_stream(positions_layout(places), fill_image()).data;
    };
    std::vector<slice_place> slice_missing = legacy_places();
    // Removes the place at bank 0, column 3, leaving 15 slices.
    std::erase_if(slice_missing, [](const slice_place& place) { return place.slice == 6; });
    std::vector<slice_place> slice_twice = legacy_places();
    // Bank 1, column 4 is free in legacy_places, so this adds a second copy of slice 6 without
    // overwriting another slice.
    slice_twice.push_back({1, 4, 6});
    bytes long_rom = sample_rom_image();
    // One byte over the limit of 2048 * 4 = 8192; even a zero byte at the end is refused, not
    // trimmed.
    long_rom.push_back(0);

    struct refusal {
        const char* name;
        std::vector<std::pair<std::string, bytes>> files;  // besides new.bin
        std::vector<std::string> args;
        // In this table 1 goes with bad input or usage and 2 with output that can't be written, so
        // expect_refused, which insists on 1, would not fit.
        int status;
        std::string err;
    };
    const bytes rom = sample_rom_image();
    // File errors start with the name as given, such as "." or "missing/new.bin", while
    // command-line errors start with "romswap:". The option cases supply no input files, so their
    // messages also show that the command line is judged before top.bin is opened.
    const std::vector<refusal> cases{
        {"no top.bin", {{"rom.bin", rom}}, {}, 1, "top.bin: No such file or directory\n"},
        {"no rom.bin", {{"top.bin", top}}, {}, 1, "rom.bin: No such file or directory\n"},
        {"top.bin a directory", {{"rom.bin", rom}}, {"."}, 1, ".: Is a directory\n"},
        {"a ROM image too long",
         {{"top.bin", top}, {"rom.bin", long_rom}},
         {},
         1,
         "rom.bin: longer than 8192 bytes, the ROM's 2048 words of 32 bits\n"},
        {"a stored CRC that does not verify",
         {{"top.bin", bad_crc}, {"rom.bin", rom}},
         {},
         1,
         "top.bin: stored CRC 0x77f4 at byte 104084 does not verify\n"},
        {"a truncated stream",
         {{"top.bin", cut}, {"rom.bin", rom}},
         {},
         1,
         "top.bin: truncated stream: it ends at byte 50000 inside the CRAM data block announced at byte "
         "44332\n"},
        {"a multi-image file",
         {{"top.bin",
           {0x7E, 0xAA, 0x99, 0x7E, 0x92, 0x00, 0x00, 0x44, 0x03, 0x00, 0x01, 0x00, 0x82, 0x00, 0x00, 0x01,
            0x08}},
          {"rom.bin", rom}},
         {},
         1,
         "top.bin: power-on entry at byte 0: the file ends at byte 17, inside the entry table\n"},
        {"brampatch's window order is no ROM layout",
         {{"top.bin", build_stream(up5k_layout(), fill_image()).data}, {"rom.bin", rom}},
         {},
         1,
         "top.bin: no copy of the fill image's ROM in the BRAM data, in either arrangement\n"},
        {"a slice missing",
         {{"top.bin", legacy_with(slice_missing)}, {"rom.bin", rom}},
         {},
         1,
         "top.bin: ROM incomplete in the legacy arrangement: slice 6 not found\n"},
        {"a slice twice",
         {{"top.bin", legacy_with(slice_twice)}, {"rom.bin", rom}},
         {},
         1,
         "top.bin: ROM copies uneven in the legacy arrangement: 2 copies of slice 6; 1 copy of slices 0, 1, "
         "2, "
         "3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15\n"},
        {"--check refuses the same",
         {{"top.bin", cut}},
         {"--check"},
         1,
         "top.bin: truncated stream: it ends at byte 50000 inside the CRAM data block announced at byte "
         "44332\n"},
        {"an unknown option", {}, {"-x"}, 1, "romswap: unknown option -x (romswap -h for usage)\n"},
        {"three files", {}, {"a", "b", "c"}, 1, "romswap: too many files: c (romswap -h for usage)\n"},
        {"-o without a name", {}, {"-o"}, 1, "romswap: -o needs a file name\n"},
        {"an output directory that does not exist",
         {{"top.bin", top}, {"rom.bin", rom}},
         {"-o", "missing/new.bin"},
         2,
         "missing/new.bin: cannot create a temporary file beside it: No such file or directory\n"},
        {"an output that is a directory",
         {{"top.bin", top}, {"rom.bin", rom}, {"out/keep", {}}},
         {"-o", "out"},
         2,
         "out: cannot replace it: Is a directory\n"},
    };
    // Most cases would write to new.bin by default, so truncating it before the refusal would show
    // up as lost content.
    const bytes old_output{'o', 'l', 'd', '\n'};
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const temp_dir dir;
        dir.write("new.bin", old_output);
        for (const auto& [name, content] : c.files) {
            // Needed for "out/keep", because temp_dir::write doesn't create directories. It makes
            // out a directory with something in it; for plain names the parent is the temporary
            // directory and nothing happens.
            fs::create_directories((dir.path / name).parent_path());
            dir.write(name, content);
        }
        // Taken after the inputs are in place, so a difference later can only come from the run.
        const std::set<std::string> before = listing(dir);
        const run_result r = run_in(dir, romswap, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        // Even cases that fail at the output stage, after the ROM has been found, must print no
        // report.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(dir.read("new.bin"), old_output);
        // No temporary file is left behind.
        EXPECT_EQ(listing(dir), before);
    }
}

}  // namespace
