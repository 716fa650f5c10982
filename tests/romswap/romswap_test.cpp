// romswap end to end: on every committed example bitstream pair, with the
// fill's geometry and seed or --from the image in each file form, its output
// is the rebuilt bitstream byte for byte; the report says where the ROM sits;
// on synthetic streams it patches brampatch's own tables; and each refusal
// has its message and exit status and leaves an existing output untouched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "harness.h"
#include "image-file.h"
#include "manifest.h"
#include "pattern.h"
#include "synthetic-stream.h"

namespace fs = std::filesystem;

namespace {

const std::string romswap = program_path("romswap");

// The $readmemh text and Intel HEX file of a raw image, by the writers of
// image-file.h.
std::string readmemh_text(const bytes& image, rom_geometry g) {
    // The geometry goes along because the text is written word by word: the raw bytes alone do not
    // say where a word ends. The string holds exactly the bytes that write_image returned.
    const bytes text = write_image(image_format::readmemh, image, g);
    return {text.begin(), text.end()};
}

std::string intel_hex_text(const bytes& image, rom_geometry g) {
    const bytes text = write_image(image_format::intel_hex, image, g);
    return {text.begin(), text.end()};
}

// Goes the other way, for test files written as string literals. The range constructor takes the
// characters alone, without a terminating zero.
bytes text_bytes(const std::string& text) { return bytes(text.begin(), text.end()); }

// For every committed pair, in four ways: the fill's geometry and seed, and
// --from the image it was built with as raw bytes, $readmemh text and Intel
// HEX (the firmware-like images, whose slices repeat, only so). Each ROM of a
// pair is one run on the previous run's output.
TEST(RomswapExamples, EveryCommittedPairIsItsRebuild) {
    const std::vector<manifest_pair> pairs = read_manifest();
    // Without a lower bound, an empty or cut manifest would let the loops below run few rounds or
    // none, and the test would still pass.
    ASSERT_GE(pairs.size(), 6u);
    const char* const ways[]{"-s", "raw", "$readmemh", "Intel HEX"};
    for (const manifest_pair& pair : pairs) {
        // The loop variable is a std::string made from each pointer, so the comparisons with "-s"
        // and "raw" below compare characters and not addresses.
        for (const std::string way : ways) {
            // A design built from a file of its own has no fill to name.
            if (way == "-s" && !pair.roms[0].from_seeded) continue;
            SCOPED_TRACE(pair.dir + " " + way);
            const temp_dir dir;
            // The runs form a chain: run i reads out-i.bin and writes out-(i+1).bin. With two
            // ROMs, out-0 is the committed top.bin, out-1 has the first ROM patched and out-2
            // both, and the last file is the one compared with the rebuild.
            dir.write("out-0.bin", read_file(data_path(pair.dir + "/top.bin")));
            for (std::size_t i = 0; i < pair.roms.size(); ++i) {
                const manifest_rom& rom = pair.roms[i];
                const bytes& from = rom.from_image;
                const std::string n = std::to_string(i);
                dir.write("new-" + n + ".bin", rom.new_image);
                // The arguments are built in the order romswap wants them, the options before the
                // files they apply to. The geometry is given for each ROM, since the ROMs of one
                // design can differ in it.
                std::vector<std::string> args{"-g", rom.geometry_text};
                if (way == "-s") args.insert(args.end(), {"-s", rom.fill_seed});
                // No --format is passed, so romswap has to tell the form of each FROM file by
                // itself. The three forms carry the same image and have to lead to the same
                // output.
                if (way == "raw") dir.write("from-" + n + ".bin", from);
                if (way == "$readmemh")
                    dir.write_text("from-" + n + ".hex", readmemh_text(from, rom.geometry));
                if (way == "Intel HEX") dir.write_text("from-" + n + ".ihx", intel_hex_text(from, rom.geometry));
                if (way == "raw") args.insert(args.end(), {"--from", "from-" + n + ".bin"});
                if (way == "$readmemh") args.insert(args.end(), {"--from", "from-" + n + ".hex"});
                if (way == "Intel HEX") args.insert(args.end(), {"--from", "from-" + n + ".ihx"});
                const std::string out = "out-" + std::to_string(i + 1) + ".bin";
                args.insert(args.end(), {"-o", out, "out-" + n + ".bin", "new-" + n + ".bin"});
                const run_result r = run_in(dir, romswap, args);
                EXPECT_EQ(r.err, "");
                // The next round reads the file this run writes, so going on after a failure would
                // only report a missing input.
                ASSERT_EQ(r.status, 0);
                EXPECT_TRUE(r.out.ends_with("wrote " + out + "\n")) << r.out;
            }
            // The size of pair.roms is the number of runs made, and so the number of the last
            // output. Comparing just this file is enough, because it carries the patches of all
            // the runs before it.
            EXPECT_TRUE(dir.read("out-" + std::to_string(pair.roms.size()) + ".bin") ==
                        read_file(data_path(pair.dir + "/rebuilt.bin")));
        }
    }
}

// The new image in each file form gives the same bytes as the raw one.
TEST(RomswapExamples, ReadsTheNewImageInEachForm) {
    const rom_geometry g{2048, 32};
    const bytes sample = sample_rom_image();
    // The name rom.hex appears twice, once with $readmemh text and once with Intel HEX. Both have
    // to be read correctly, so the extension alone cannot decide the form.
    const std::vector<std::pair<std::string, std::string>> forms{{"rom.hex", readmemh_text(sample, g)},
                                                                 {"rom.mem", readmemh_text(sample, g)},
                                                                 {"rom.ihex", intel_hex_text(sample, g)},
                                                                 {"rom.hex", intel_hex_text(sample, g)}};
    for (const auto& [name, text] : forms) {
        // The first character tells the two rom.hex cases apart in a failure message: an Intel HEX
        // record starts with a colon.
        SCOPED_TRACE(name + " " + text.substr(0, 1));
        const temp_dir dir;
        dir.write("top.bin", read_file(data_path("rom2048-hx8k/top.bin")));
        dir.write_text(name, text);
        const run_result r = run_in(dir, romswap, {"-q", "top.bin", name});
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(r.status, 0);
        EXPECT_TRUE(dir.read("new.bin") == read_file(data_path("rom2048-hx8k/rebuilt.bin")));
    }
}

// The location report for rom2048-up5k, shared by the patch test and the --check test. The lines
// go by bank and then column, not by data bit. Sixteen block RAMs of 2048 x 2 give the 32 data
// bits, with each pair of bits in one block RAM, hence "1 copy".
const char* const up5k_report =
    "ROM: 2048 x 32, the fill of seed 0x1\n"
    "found in 16 block RAMs, 1 copy\n"
    "bank 0 column 7: 2048 x 2, data bits 12-13 at addresses 0-2047\n"
    "bank 0 column 8: 2048 x 2, data bits 10-11 at addresses 0-2047\n"
    "bank 0 column 9: 2048 x 2, data bits 14-15 at addresses 0-2047\n"
    "bank 1 column 0: 2048 x 2, data bits 8-9 at addresses 0-2047\n"
    "bank 1 column 1: 2048 x 2, data bits 2-3 at addresses 0-2047\n"
    "bank 1 column 2: 2048 x 2, data bits 4-5 at addresses 0-2047\n"
    "bank 1 column 3: 2048 x 2, data bits 20-21 at addresses 0-2047\n"
    "bank 1 column 4: 2048 x 2, data bits 18-19 at addresses 0-2047\n"
    "bank 2 column 7: 2048 x 2, data bits 28-29 at addresses 0-2047\n"
    "bank 2 column 8: 2048 x 2, data bits 26-27 at addresses 0-2047\n"
    "bank 2 column 9: 2048 x 2, data bits 0-1 at addresses 0-2047\n"
    "bank 3 column 0: 2048 x 2, data bits 6-7 at addresses 0-2047\n"
    "bank 3 column 1: 2048 x 2, data bits 22-23 at addresses 0-2047\n"
    "bank 3 column 2: 2048 x 2, data bits 16-17 at addresses 0-2047\n"
    "bank 3 column 3: 2048 x 2, data bits 24-25 at addresses 0-2047\n"
    "bank 3 column 4: 2048 x 2, data bits 30-31 at addresses 0-2047\n";

TEST(RomswapExamples, ReportsWhereTheRomSits) {
    const temp_dir dir;
    // The files have names other than the defaults, so the run depends on the two positional
    // arguments and -o. The check below that new.bin does not exist shows that -o replaces the
    // default output and does not add to it.
    dir.write("design.bin", read_file(data_path("rom2048-up5k/top.bin")));
    dir.write("image.bin", sample_rom_image());
    const run_result r = run_in(dir, romswap, {"-o", "patched.bin", "design.bin", "image.bin"});
    EXPECT_EQ(r.status, 0);
    // The sample image differs from the fill in every word, the block RAMs
    // in all but one of their 4096 16-bit words; the one CRC check covers
    // the BRAM data.
    EXPECT_EQ(r.out, std::string(up5k_report) +
                         "words changed: 2048 of 2048\nblock RAM rows changed: 4095 of 4096 (the 16-bit rows "
                         "that hold those words' bits)\n"
                         "CRC values rewritten: 1 (1 changed)\nwrote patched.bin\n");
    EXPECT_TRUE(dir.read("patched.bin") == read_file(data_path("rom2048-up5k/rebuilt.bin")));
    EXPECT_FALSE(dir.exists("new.bin"));

    // Patched again from the image it now holds, back to the fill.
    dir.write("fill.bin", pattern_bytes());
    // The patched design no longer holds the fill, so a search by seed would not find the ROM:
    // FROM has to be the image it holds now. The report's first line then names that file where it
    // would have named the seed.
    const run_result back = run_in(dir, romswap, {"--from", "image.bin", "patched.bin", "fill.bin"});
    EXPECT_EQ(back.err, "");
    EXPECT_TRUE(back.out.starts_with("ROM: 2048 x 32, as in image.bin\nfound in 16 block RAMs, 1 copy\n"))
        << back.out;
    EXPECT_TRUE(dir.read("new.bin") == read_file(data_path("rom2048-up5k/top.bin")));
}

// A design built with its own firmware, 66 words in a 1024 x 32 ROM: the
// rest of the ROM is zero, so slices repeat, and each block RAM is placed
// by its 16 slices at once. Patched with the new firmware it is its rebuild,
// and patched back from that it is what it was.
TEST(RomswapFirmware, PatchesADesignBuiltWithItsFirmware) {
    const temp_dir dir;
    dir.write("top.bin", read_file(data_path("fw-short-hx1k/top.bin")));
    dir.write("fw.hex", read_file(data_path("fw-short-hx1k/from.hex")));
    dir.write("fw2.hex", read_file(data_path("fw-short-hx1k/new.hex")));
    // Eight block RAMs of 1024 x 4 make up the 32 data bits. Each line covers addresses 0-1023
    // although the firmware fills only 66 words, because the zero rest belongs to the ROM as well.
    const std::string location =
        "ROM: 1024 x 32, as in fw.hex\n"
        "found in 8 block RAMs, 1 copy\n"
        "bank 0 column 0: 1024 x 4, data bits 16-19 at addresses 0-1023\n"
        "bank 0 column 1: 1024 x 4, data bits 12-15 at addresses 0-1023\n"
        "bank 0 column 2: 1024 x 4, data bits 8-11 at addresses 0-1023\n"
        "bank 0 column 3: 1024 x 4, data bits 24-27 at addresses 0-1023\n"
        "bank 2 column 0: 1024 x 4, data bits 20-23 at addresses 0-1023\n"
        "bank 2 column 1: 1024 x 4, data bits 0-3 at addresses 0-1023\n"
        "bank 2 column 2: 1024 x 4, data bits 4-7 at addresses 0-1023\n"
        "bank 2 column 3: 1024 x 4, data bits 28-31 at addresses 0-1023\n";
    run_result r =
        run_in(dir, romswap, {"-g", "1024x32", "--from", "fw.hex", "-o", "fw2.bin", "top.bin", "fw2.hex"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // The total of 2048 rows is 1024 x 32 bits in rows of 16. The report also says that fw2.hex
    // fills 66 of the 1024 words: a shorter image is taken as zero from there on, which is a
    // different ROM content from leaving the old words in place.
    EXPECT_EQ(r.out,
              location + "words changed: 66 of 1024\nblock RAM rows changed: 135 of 2048 (the 16-bit rows "
                         "that hold those words' bits)\n"
                         "fw2.hex: 66 of 1024 words, the rest zero\nCRC values rewritten: 1 (1 changed)\n"
                         "wrote fw2.bin\n");
    EXPECT_TRUE(dir.read("fw2.bin") == read_file(data_path("fw-short-hx1k/rebuilt.bin")));

    // The way back needs fw2.hex as FROM, the image the first run put in, and fw.hex as the new
    // one. Getting the committed top.bin again shows that the first patch touched nothing it could
    // not undo, the CRC included.
    r = run_in(dir, romswap, {"-g", "1024x32", "--from", "fw2.hex", "-o", "back.bin", "fw2.bin", "fw.hex"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(dir.read("back.bin") == read_file(data_path("fw-short-hx1k/top.bin")));
}

TEST(RomswapExamples, WritesTheInputBackWithTheFillImage) {
    const temp_dir dir;
    const bytes top = read_file(data_path("tworam-up5k/top.bin"));
    dir.write("top.bin", top);
    // pattern_bytes() is the image the default run expects to find in the design, so old and new
    // contents are equal and the patch has nothing to change.
    dir.write("rom.bin", pattern_bytes());
    const run_result r = run_in(dir, romswap);
    EXPECT_EQ(r.status, 0);
    // "Rewritten" and "changed" are separate counts: the check value is computed and stored again
    // even when no row changed, and it counts as changed only when its bytes come out different,
    // here 0 of 1.
    EXPECT_TRUE(
        r.out.ends_with("words changed: 0 of 2048\nblock RAM rows changed: 0 of 4096 (the 16-bit rows "
                        "that hold those words' bits)\n"
                        "CRC values rewritten: 1 (0 changed)\nwrote new.bin\n"))
        << r.out;
    EXPECT_TRUE(dir.read("new.bin") == top);
}

// The sample image with word 0 set to 33 gives the hx1k design a check value
// that differs from the stored one in its low byte alone: still a change.
TEST(RomswapExamples, CountsACheckValueChangedInOneByte) {
    const temp_dir dir;
    const bytes top = read_file(data_path("rom2048-hx1k/top.bin"));
    bytes rom = sample_rom_image();
    // Words are stored low byte first, so byte 0 holds 33 and the other three bytes of word 0 are
    // zero.
    rom[0] = 33, rom[1] = 0, rom[2] = 0, rom[3] = 0;
    dir.write("top.bin", top);
    dir.write("rom.bin", rom);
    const run_result r = run_in(dir, romswap);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.ends_with("CRC values rewritten: 1 (1 changed)\nwrote new.bin\n")) << r.out;
    // The stream ends with the check command, its two stored bytes, wakeup and a 0x00.
    const bytes written = dir.read("new.bin");
    ASSERT_EQ(written.size(), top.size());
    // Counted from the end: the final 0x00 is one byte, the wakeup command two and the stored
    // value two, so the value starts 5 bytes before the end.
    const std::size_t stored = top.size() - 5;
    // The value is stored high byte first. It goes from 0xF6AC to 0xF688, so a comparison that
    // looked at the first byte alone would see 0xF6 twice and report no change.
    EXPECT_EQ(bytes(top.begin() + stored, top.begin() + stored + 2), (bytes{0xF6, 0xAC}));
    EXPECT_EQ(bytes(written.begin() + stored, written.begin() + stored + 2), (bytes{0xF6, 0x88}));
    // bramdump is run without arguments and gets the patched stream under the name top.bin. Its
    // check line has to show f688, the two bytes just compared, so a second program confirms the
    // new value.
    dir.write("top.bin", written);
    const run_result dumped = run_in(dir, program_path("bramdump"));
    EXPECT_EQ(dumped.status, 0);
    EXPECT_NE(dumped.out.find("crc check (0000 == f688)\n"), std::string::npos);
}

TEST(RomswapOptions, CheckQuietAndHelp) {
    const temp_dir dir;
    dir.write("top.bin", read_file(data_path("rom2048-up5k/top.bin")));

    // --check needs no ROM image and writes nothing.
    run_result r = run_in(dir, romswap, {"--check"});
    // rom.bin is not in the directory yet at this point, so the run succeeds only if --check does
    // not ask for it.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(up5k_report) + "check only: nothing written\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(dir.exists("new.bin"));

    dir.write("rom.bin", sample_rom_image());
    // The options spell out the defaults, 2048x32 and seed 0x1, so the output has to be the
    // rebuild again, while -q leaves stdout empty.
    r = run_in(dir, romswap, {"-q", "-g", "2048x32", "-s", "0x1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(dir.read("new.bin") == read_file(data_path("rom2048-up5k/rebuilt.bin")));

    r = run_in(dir, romswap, {"-h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("usage: romswap [-g DEPTHxWIDTH] [-s SEED | --from FROM] [--format F]\n"))
        << r.out;
    // The usage lines show every option, each in the forms of the command it goes with.
    const std::string synopsis = r.out.substr(0, r.out.find("\nWrites OUT"));
    // The search is limited to the usage lines before "Writes OUT", so an option that only the
    // longer text below explains does not count as shown.
    for (const char* option : {"--save-map MAP", "--format F", "--base ADDR", "--big-endian", "--batch LIST",
                               "--map MAP", "-o OUT | --extract | --verify", "--image N|por", "--check", "-o OUT", "-q"})
        EXPECT_NE(synopsis.find(option), std::string::npos) << option;
    // Here end is the position of the newline, so end - from is the length of the line without it,
    // and a line of exactly 80 characters still passes.
    for (std::size_t from = 0, end; (end = synopsis.find('\n', from)) != std::string::npos; from = end + 1)
        EXPECT_LE(end - from, 80u) << synopsis.substr(from, end - from);
    EXPECT_EQ(r.err, "");
}

// up5k's BRAM banks (widths 160, 80, 160, 80, two 128-row blocks each) with
// brampatch's search table laid out as BRAM positions: entry 16p + m of the
// table at physical row p of the position that holds slice m.
struct slice_place {
    uint32_t bank;
    // Counts block RAMs across the bank, 16 bits each: a bank 160 wide has columns 0 to 9, one 80
    // wide has columns 0 to 4.
    uint32_t column;
    // One of 16 positions, m. In this layout it stands for data bits 2m and 2m + 1 over all 2048
    // addresses, so position 6 is data bits 12-13.
    uint32_t slice;
};

// Builds a layout for synthetic streams from a list of places. It takes the up5k banks, empties
// them and fills in the listed columns, so a bank without places stays empty. The list is not
// checked for completeness: the refusal tests pass one with a slice missing and one with a slice
// twice.
stream_layout positions_layout(const std::vector<slice_place>& places) {
    stream_layout layout = up5k_layout();
    for (bram_bank_layout& bank : layout.bram_banks) {
        const uint32_t columns = bank.width / 16;
        // The banks come with brampatch's own window order in their slots. All of it has to go
        // first, or leftover entries would stay in the columns that no place names.
        std::fill(bank.slots.begin(), bank.slots.end(), unused_word);
        for (const slice_place& place : places) {
            if (place.bank != bank.bank) continue;
            // A slot is 16 bits of one row, counted along the row and then down. For the place
            // bank 0, column 3, slice 6 the bank has 160 / 16 = 10 columns, so row 2 sets slot 2 *
            // 10 + 3 = 23 to entry 16 * 2 + 6 = 38.
            for (uint32_t p = 0; p < 256; ++p)
                bank.slots[p * columns + place.column] = static_cast<int>(16 * p + place.slice);
        }
    }
    return layout;
}

// The 16 places of a whole ROM: bank 0 holds slices 9 down to 0 in columns 0 to 9, bank 3 holds 10
// to 14, and bank 2 holds 15 in column 7. Bank 1 stays empty, and the test of a doubled slice puts
// its second copy there. The list is not in bank order, so a test that compares a report has to
// sort it.
std::vector<slice_place> legacy_places() {
    std::vector<slice_place> places;
    for (uint32_t c = 0; c < 10; ++c) places.push_back({0, c, 9 - c});
    for (uint32_t c = 0; c < 5; ++c) places.push_back({3, c, 10 + c});
    places.push_back({2, 7, 15});
    return places;
}

TEST(RomswapLegacy, PatchesBrampatchsTablesExactly) {
    const stream_layout layout = positions_layout(legacy_places());
    const bytes fill = pattern_bytes();
    const bytes sample = sample_rom_image();
    // The expected counts are worked out here from the two images alone, not taken from the
    // program. This one is in 16-bit entries, 4096 for the ROM, and the next in 32-bit words,
    // 2048, so one changed word can count once or twice among the rows.
    uint32_t changed = 0;
    for (uint32_t k = 0; k < 4096; ++k) changed += permuted_entry(fill, k) != permuted_entry(sample, k);
    uint32_t words_changed = 0;
    for (uint32_t a = 0; a < 2048; ++a) words_changed += !std::equal(&fill[4 * a], &fill[4 * a + 4], &sample[4 * a]);

    const temp_dir dir;
    // The stream is made from the fill, so the run needs no options: the default geometry and seed
    // name what it holds.
    dir.write("top.bin", build_stream(layout, fill).data);
    dir.write("rom.bin", sample);
    const run_result r = run_in(dir, romswap);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    // Slice position m holds data bits 2m and 2m + 1 in port geometry 0;
    // the report lists the block RAMs in bank and column order.
    std::string expected = "ROM: 2048 x 32, the fill of seed 0x1\nfound in 16 block RAMs, 1 copy\n";
    std::vector<slice_place> places = legacy_places();
    // The report goes by bank and then column, while legacy_places() lists bank 3 before bank 2.
    std::sort(places.begin(), places.end(), [](const slice_place& a, const slice_place& b) {
        return std::pair(a.bank, a.column) < std::pair(b.bank, b.column);
    });
    // A 256 x 16 block RAM has 4096 bits, which is two data bits at 2048 addresses. Bank 0 column
    // 0 holds slice 9, so its line says data bits 18-19.
    for (const slice_place& place : places)
        expected += "bank " + std::to_string(place.bank) + " column " + std::to_string(place.column) +
                    ": 256 x 16, data bits " + std::to_string(2 * place.slice) + "-" +
                    std::to_string(2 * place.slice + 1) + " at addresses 0-2047\n";
    // The first CRC check covers the CRAM alone.
    expected += "words changed: " + std::to_string(words_changed) + " of 2048\n" +
                "block RAM rows changed: " + std::to_string(changed) +
                " of 4096 (the 16-bit rows that hold those words' bits)\n" +
                "CRC values rewritten: 2 (1 changed)\nwrote new.bin\n";
    EXPECT_EQ(r.out, expected);
    // The expected file is built afresh from the sample image with the same layout. Equality
    // therefore covers the position of each entry, the BRAM check value and the bytes outside the
    // BRAM data.
    EXPECT_TRUE(dir.read("new.bin") == build_stream(layout, sample).data);
}

TEST(RomswapRefusals, NameTheFileAndTheReasonAndKeepTheOldOutput) {
    const bytes top = read_file(data_path("rom2048-up5k/top.bin"));
    bytes bad_crc = top;
    bad_crc[100000] ^= 0x01;  // a BRAM data bit
    bytes cut = top;
    // Byte 50000 lies inside the CRAM data block announced at byte 44332, so the stream stops in
    // the middle of a block and not between two commands.
    cut.resize(50000);
    // Makes a whole stream holding the fill from a changed list of places, so its CRCs are right
    // and the refusal can only come from where the slices are.
    auto legacy_with = [](std::vector<slice_place> places) {
        return build_stream(positions_layout(places), pattern_bytes()).data;
    };
    std::vector<slice_place> slice_missing = legacy_places();
    // Takes out slice 6, which is data bits 12-13 at all 2048 addresses. The message names that
    // range.
    std::erase_if(slice_missing, [](const slice_place& place) { return place.slice == 6; });
    std::vector<slice_place> slice_twice = legacy_places();
    // Adds a second copy of slice 6 in bank 1 column 4. The first is in bank 0 column 3, since
    // bank 0 counts down from slice 9, and the message names both places.
    slice_twice.push_back({1, 4, 6});
    bytes long_rom = sample_rom_image();
    long_rom.push_back(0);
    // The fill with a 33rd data bit that no block RAM holds.
    const rom_geometry wide{2048, 33};
    // A 33-bit word takes 5 bytes, which gives the steps of 5 * a below.
    bytes wider(image_bytes(wide));
    const bytes fill = pattern_bytes();
    const bytes sample = sample_rom_image();
    for (uint32_t a = 0; a < 2048; ++a) {
        std::copy_n(&fill[4 * a], 4, &wider[5 * a]);
        // The fifth byte holds data bit 32 alone, and the mask keeps the bits above the width
        // zero. The bit is taken from the sample image and so varies from word to word, unlike a
        // constant bit, which has a refusal of its own.
        wider[5 * a + 4] = sample[4 * a] & 1;
    }
    // The images TOP was built from, one bit away: bit 5 of word 10.
    bytes fill_off = pattern_bytes();
    // Word 10 starts at byte 4 * 10 = 40, low byte first, so bit 5 of that byte is data bit 5 at
    // address 10, as the message has to say.
    fill_off[4 * 10] ^= 1 << 5;
    bytes rv32_off = read_image(data_path("fw-rv32-hx1k/from.hex"), {2048, 32}).image;
    // The same bit is changed in a firmware image, so the near miss is also tried where the ROM is
    // located by whole block RAMs and not slice by slice.
    rv32_off[4 * 10] ^= 1 << 5;
    // Firmware in the first 1000 words of 2048, the rest zero.
    bytes padded = pattern_bytes();
    // Word 1000 starts at byte 4000. As 1000 is 3 * 256 + 232, the first three slices of a data
    // bit are still those of the fill and the fourth is cut off by the zeros. This is why the
    // message finds the ROM at addresses 0-767 and then no block RAM with all 16 slices.
    std::fill(padded.begin() + 4000, padded.end(), 0);

    struct refusal {
        const char* name;
        std::vector<std::pair<std::string, bytes>> files;  // besides new.bin
        std::vector<std::string> args;
        // The cases expect 1 for a refused input or argument and 2 when the output cannot be
        // created or names a directory.
        int status;
        std::string err;
    };
    const bytes rom = sample_rom_image();
    // Message endings that several cases share. This one, from_hint and none_found have no
    // newline, because some messages go on after them; same_seed is always last and brings its
    // own.
    const std::string hint =
        " (synthesis removes data bits the design never reads, and puts small ROMs into logic instead of "
        "block RAM): make the design use every bit of the ROM from block RAM, or give -g the width it keeps";
    const std::string from_hint =
        " (synthesis removes data bits the design never reads, and puts small ROMs into logic instead of "
        "block RAM): check -g and --from; TOP must be built from the image FROM names";
    const std::string none_found =
        " (synthesis puts small ROMs into logic instead of block RAM): check -g and -s, or --from; TOP must "
        "be built from the fill or image they name";
    const std::string same_seed =
        " (or, if part of that is another ROM built from the same seed, give each ROM its own seed and build "
        "the design again)\n";
    // Some expected values can be worked out by hand. The record :0100000001FF adds up to 01 + 01
    // = 02 without its checksum, so the checksum should be 0xFE. Bytes FF FF FF 80 set bit 31, one
    // above a 31-bit width. In the file name with control bytes, 0x1b, 0x7f, the pair C2 9B and
    // the lone 0xFF are printed as escapes, while the valid letter C3 A9 goes through unchanged.
    // Long arguments are cut to 40 characters.
    const std::vector<refusal> cases{
        {"no top.bin", {{"rom.bin", rom}}, {}, 1, "top.bin: No such file or directory\n"},
        {"no rom.bin", {{"top.bin", top}}, {}, 1, "rom.bin: No such file or directory\n"},
        {"no FROM",
         {{"top.bin", top}, {"rom.bin", rom}},
         {"--from", "fw.hex"},
         1,
         "fw.hex: No such file or directory\n"},
        {"top.bin a directory", {{"rom.bin", rom}}, {"."}, 1, ".: Is a directory\n"},
        {"a ROM image too long",
         {{"top.bin", top}, {"rom.bin", long_rom}},
         {},
         1,
         "rom.bin: byte 8192: more words than the ROM's 2048 (8192 bytes of 4 per word; the file has "
         "8193): check -g\n"},
        {"a ROM image with bits above the width",
         {{"top.bin", top}, {"rom.bin", {0xFF, 0xFF, 0xFF, 0x80}}},
         {"-g", "2048x31"},
         1,
         "rom.bin: byte 3: word 0 has bits above the 31-bit width (top byte 0x80): check -g\n"},
        {"a $readmemh word with x digits",
         {{"top.bin", top}, {"rom.hex", text_bytes("00000000\n0000000x\n")}},
         {"top.bin", "rom.hex"},
         1,
         "rom.hex: line 2: '0000000x' has x or z digits: every bit of a ROM word must be known\n"},
        {"an Intel HEX record with a bad checksum",
         {{"top.bin", top}, {"rom.bin", rom}, {"fw.ihx", text_bytes(":0100000001FF\n")}},
         {"--from", "fw.ihx"},
         1,
         "fw.ihx: line 1: bad checksum 0xff, expected 0xfe: the record is damaged; write the file again\n"},
        {"FROM with equal slices, not the image the design was built from",
         {{"top.bin", top}, {"rom.bin", rom}, {"fw.bin", padded}},
         {"--from", "fw.bin"},
         1,
         "top.bin: bank 0 column 7 holds data bits 12-13 at addresses 0-767 of the ROM, but no block RAM "
         "holds all 16 of its slices as synthesis lays a ROM" +
             from_hint +
             "; FROM holds 1000 words, the widest of 32 bits, against -g 2048x32: if the ROM is 1000x32, "
             "give "
             "-g 1000x32\n"},
        {"FROM whose image makes two block RAMs alike",
         {{"top.bin", read_file(data_path("fw-twins-hx1k/top.bin"))},
          {"rom.bin", rom},
          {"fw.hex", read_file(data_path("fw-twins-hx1k/from.hex"))}},
         {"--from", "fw.hex"},
         1,
         "top.bin: bank 2 column 3 holds the ROM as data bits 0-1 at addresses 0-2047 in 2048 x 2 and as "
         "data bits 2-3 at addresses 0-2047 in 2048 x 2, and so does bank 3 column 2: the image makes "
         "their contents equal, so which block RAM holds which part cannot be told; build the design from "
         "a fill and patch this image in\n"},
        {"FROM with a data bit synthesis dropped",
         {{"top.bin", read_file(data_path("fw-drop-hx1k/top.bin"))},
          {"fw.hex", read_file(data_path("fw-drop-hx1k/from.hex"))}},
         {"-g", "1024x32", "--from", "fw.hex", "--check"},
         1,
         "top.bin: ROM incomplete: data bits 0-1 at addresses 0-1023 in no block RAM as synthesis lays a "
         "ROM; synthesis drops a data bit that is constant wherever the image the design was built from "
         "defines it, so such a design only takes images with the same constant bits: build the design "
         "from a fill and patch this image in\n"},
        {"a new image that changes a bit FROM holds constant",
         {{"top.bin", read_file(data_path("fw-const-hx1k/top.bin"))},
          {"fw.hex", read_file(data_path("fw-const-hx1k/from.hex"))},
          {"rom.bin", fill_image({1024, 16}, 5)}},
         {"-g", "1024x16", "--from", "fw.hex"},
         1,
         "rom.bin: data bit 15 is 1 at address 0, but it is 0 in every word of the image the design was "
         "built from: synthesis ties that output of the ROM to 0, so the new bit never reaches the design; "
         "build the design from a fill, or from an image in which every bit varies, and patch this image "
         "in\n"},
        {"a fill with two equal slices",
         {{"top.bin", top}, {"rom.bin", rom}},
         {"-g", "1x2", "-s", "5", "--check"},
         1,
         "romswap: the 1 x 2 fill of seed 0x5: data bit 0 at address 0 and data bit 1 at address 0 hold "
         "the same 256 bits: a block RAM holding them could be either; a design built from this ROM "
         "cannot be patched: build it from another seed\n"},
        {"a stored CRC that does not verify",
         {{"top.bin", bad_crc}, {"rom.bin", rom}},
         {},
         1,
         "top.bin: stored CRC 0x77f4 at byte 104084 does not verify: the file is damaged or not from "
         "icepack; build "
         "it again\n"},
        {"a truncated stream",
         {{"top.bin", cut}, {"rom.bin", rom}},
         {},
         1,
         "top.bin: truncated stream: it ends at byte 50000 inside the CRAM data block announced at byte "
         "44332; the file is cut short: copy or build it again\n"},
        {"a multi-image file",
         {{"top.bin",
           {0x7E, 0xAA, 0x99, 0x7E, 0x92, 0x00, 0x00, 0x44, 0x03, 0x00, 0x01, 0x00, 0x82, 0x00, 0x00, 0x01,
            0x08}},
          {"rom.bin", rom}},
         {},
         1,
         "top.bin: power-on entry at byte 0: the file ends at byte 17, inside the entry table; the file is "
         "damaged: make it again with icemulti\n"},
        {"another seed's fill",
         {{"top.bin", top}, {"rom.bin", rom}},
         {"-s", "2"},
         1,
         "top.bin: no block RAM holds any of the ROM's 256 slices, in any port geometry" + none_found + "\n"},
        {"brampatch's window order is no ROM layout",
         {{"top.bin", build_stream(up5k_layout(), pattern_bytes()).data}, {"rom.bin", rom}},
         {},
         1,
         "top.bin: no block RAM holds any of the ROM's 256 slices, in any port geometry" + none_found + "\n"},
        {"a data bit the design does not have",
         {{"top.bin", top}, {"rom.bin", rom}, {"wide.bin", wider}},
         {"-g", "2048x33", "--from", "wide.bin", "top.bin", "wide.bin"},
         1,
         "top.bin: ROM incomplete: data bit 32 at addresses 0-2047 not found in any block RAM" + hint + "\n"},
        {"a narrower fill of the same seed",
         {{"top.bin", top}, {"rom.bin", bytes(4096, 0)}},
         {"-g", "2048x16"},
         1,
         "top.bin: the design's ROM is larger than 2048 x 16: block RAMs hold the 2048 x 32 fill of seed 0x1: "
         "give -g 2048x32" +
             same_seed},
        {"a shallower fill of the same seed",
         {{"top.bin", top}},
         {"-g", "1024x32", "--check"},
         1,
         "top.bin: the design's ROM is larger than 1024 x 32: block RAMs hold the 2048 x 32 fill of seed 0x1: "
         "give -g 2048x32" +
             same_seed},
        {"--from one bit away from the fill TOP was built from",
         {{"top.bin", top}, {"rom.bin", rom}, {"off.bin", fill_off}},
         {"--from", "off.bin"},
         1,
         "top.bin: block RAMs hold off.bin but for 1 bit, the first data bit 5 at address 10: off.bin may not "
         "be the image TOP was built from; give --from that image\n"},
        {"--from one bit away from firmware, located block RAM by block RAM",
         {{"top.bin", read_file(data_path("fw-rv32-hx1k/top.bin"))}, {"rom.bin", rom}, {"off.bin", rv32_off}},
         {"--from", "off.bin"},
         1,
         "top.bin: block RAMs hold off.bin but for 1 bit, the first data bit 5 at address 10: off.bin may not "
         "be the image TOP was built from; give --from that image\n"},
        // Real designs of other geometries: what the block RAMs hold, and the -g that reads it.
        {"-g forgotten for a 2048 x 16 ROM",
         {{"top.bin", read_file(data_path("rom2048x16-hx1k/top.bin"))}},
         {"--check"},
         1,
         "top.bin: block RAMs hold the 2048 x 16 fill of seed 0x1, not 2048 x 32: give -g 2048x16\n"},
        {"-g too small for a 2048 x 16 ROM, in depth and width",
         {{"top.bin", read_file(data_path("rom2048x16-hx1k/top.bin"))}},
         {"--check", "-g", "1024x8"},
         1,
         "top.bin: the design's ROM is larger than 1024 x 8: block RAMs hold the 2048 x 16 fill of seed 0x1: "
         "give -g 2048x16" +
             same_seed},
        {"-g forgotten for a ROM ending inside its last 256 addresses",
         {{"top.bin", read_file(data_path("rom1000x18-hx8k/top.bin"))}},
         {"--check", "-g", "1024x18"},
         1,
         "top.bin: block RAMs hold the 1000 x 18 fill of seed 0x1, not 1024 x 18: give -g 1000x18\n"},
        {"-g forgotten for the second ROM of a design, by its seed",
         {{"top.bin", read_file(data_path("tworoms-up5k/top.bin"))}},
         {"--check", "-s", "2"},
         1,
         "top.bin: block RAMs hold the 1024 x 32 fill of seed 0x2, not 2048 x 32: give -g 1024x32\n"},
        {"a slice missing",
         {{"top.bin", legacy_with(slice_missing)}, {"rom.bin", rom}},
         {},
         1,
         "top.bin: ROM incomplete: data bits 12-13 at addresses 0-2047 not found in any block RAM" + hint +
             "\n"},
        {"a slice twice",
         {{"top.bin", legacy_with(slice_twice)}, {"rom.bin", rom}},
         {},
         1,
         "top.bin: ROM copies uneven: 2 copies of data bits 12-13 at addresses 0-2047 (in bank 0 column 3, "
         "bank 1 column 4); 1 copy of data bits 0-11, 14-31 at addresses 0-2047: another memory holds some "
         "of the same slices; give each ROM its own seed (fillgen -s) and build the design again\n"},
        {"a slice twice in a design built from an image: a fill is the way, not a seed",
         {{"top.bin", build_stream(positions_layout(slice_twice), sample).data},
          {"from.bin", sample},
          {"rom.bin", rom}},
         {"--from", "from.bin"},
         1,
         "top.bin: ROM copies uneven: 2 copies of data bits 12-13 at addresses 0-2047 (in bank 0 column 3, "
         "bank 1 column 4); 1 copy of data bits 0-11, 14-31 at addresses 0-2047: another memory holds some "
         "of the same slices; build the design with a fill in this ROM (fillgen, a seed no other memory is "
         "built from) and patch this image in\n"},
        {"--check refuses the same",
         {{"top.bin", cut}},
         {"--check"},
         1,
         "top.bin: truncated stream: it ends at byte 50000 inside the CRAM data block announced at byte "
         "44332; the file is cut short: copy or build it again\n"},
        {"an unknown option", {}, {"-x"}, 1, "romswap: unknown option -x (romswap -h for usage)\n"},
        {"an option after the last of several ROM files",
         {},
         {"top.bin", "a.bin", "b.bin", "-g", "1024x32"},
         1,
         "romswap: -g after the last ROM file b.bin: with several ROM files, each option goes before the files "
         "it applies to\n"},
        {"-o without a name", {}, {"-o"}, 1, "romswap: -o needs a file name\n"},
        {"--from without a name", {}, {"--from"}, 1, "romswap: --from needs a file name\n"},
        {"-g without a geometry", {}, {"-g"}, 1, "romswap: -g needs a geometry, such as 2048x32\n"},
        {"a bad geometry",
         {},
         {"-g", "2048x0"},
         1,
         "romswap: geometry '2048x0': WIDTH must be 1 to 256 bits\n"},
        {"a seed of 0",
         {},
         {"-s", "0"},
         1,
         "romswap: seed '0': 0 would make every word 0; use 1 to 4294967295\n"},
        {"-s and --from",
         {},
         {"-s", "3", "--from", "fw.bin"},
         1,
         "romswap: -s and --from both name what TOP was built from; give one\n"},
        {"an output directory that does not exist",
         {{"top.bin", top}, {"rom.bin", rom}},
         {"-o", "missing/new.bin"},
         2,
         "missing/new.bin: cannot create a temporary file beside it: No such file or directory\n"},
        {"TOP and ROM the other way round",
         {{"top.bin", top}, {"rom.bin", rom}},
         {"rom.bin", "top.bin"},
         1,
         "top.bin: looks like an iCE40 configuration stream (its synchronisation word at byte 4), not a ROM "
         "image: are TOP and ROM the other way round? (--format raw reads it as raw bytes all the same)\n"},
        {"a ROM image as TOP",
         {{"top.bin", top}, {"rom.bin", rom}},
         {"--check", "rom.bin"},
         1,
         "rom.bin: no synchronisation word 0x7eaa997e up to the end at byte 8192: not an iCE40 bitstream "
         "(are TOP and ROM the other way round?)\n"},
        {"the text form as TOP",
         {{"top.asc", text_bytes(".comment Generated by nextpnr\n.device 5k\n")}, {"rom.bin", rom}},
         {"top.asc"},
         1,
         "top.asc: the text form of a bitstream (.asc), not the binary one: run icepack first (icepack "
         "top.asc top.bin)\n"},
        {"FROM of 1024 words without -g",
         {{"top.bin", read_file(data_path("rom1024x32-up5k/top.bin"))},
          {"rom.bin", rom},
          {"half.bin", bytes(fill.begin(), fill.begin() + 4096)}},
         {"--from", "half.bin"},
         1,
         "top.bin: ROM incomplete: data bits 0-31 at addresses 1024-2047 in no block RAM as synthesis lays "
         "a ROM (all zero in the image, and a block RAM holding only zeros cannot be told from an unused "
         "one); synthesis drops a data bit that is constant wherever the image the design was built from "
         "defines it, so such a design only takes images with the same constant bits: build the design from "
         "a fill and patch this image in; FROM holds 1024 words, the widest of 32 bits, against -g 2048x32: "
         "if the ROM is 1024x32, give -g 1024x32\n"},
        {"not a warm boot file, yet --image",
         {{"top.bin", top}, {"rom.bin", rom}},
         {"--image", "1"},
         1,
         "top.bin: not a multi-image (warm boot) file, so no --image: leave it out\n"},
        {"control bytes in a file name",
         {},
         {"a\x1b[2Jb\x7f\xc2\x9b\xff\xc3\xa9.bin"},
         1,
         "a\\x1b[2Jb\\x7f\\xc2\\x9b\\xff\xc3\xa9.bin: No such file or directory\n"},
        {"a long argument",
         {},
         {"-s", std::string(100000, '7') + "\n"},
         1,
         "romswap: seed '" + std::string(40, '7') + "...' is not a decimal or 0x hexadecimal number\n"},
        {"an image word of a megabyte",
         {{"top.bin", top}, {"rom.hex", text_bytes(std::string(1 << 20, '7'))}},
         {"top.bin", "rom.hex"},
         1,
         "rom.hex: line 1: word '" + std::string(40, '7') +
             "...' has bits above the 32-bit width (yosys would cut it to the width): check -g\n"},
        {"a geometry of more bits than any iCE40 holds",
         {},
         {"-g", "131073x1"},
         1,
         "romswap: geometry '131073x1' is 131073 bits, more than the 131072 of the largest iCE40's block "
         "RAM; DEPTH times WIDTH must be at most 131072\n"},
        {"an output name ending in a slash",
         {{"top.bin", top}, {"rom.bin", rom}},
         {"-o", "missing/"},
         2,
         "missing/: names a directory: give the name of a file to write\n"},
        {"an output that is a directory",
         {{"top.bin", top}, {"rom.bin", rom}, {"out/keep", {}}},
         {"-o", "out"},
         2,
         "out: names a directory: give the name of a file to write\n"},
    };
    const bytes old_output{'o', 'l', 'd', '\n'};
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const temp_dir dir;
        // Each case starts with an older new.bin in a directory of its own, so a refusal that came
        // too late would show as a changed file.
        dir.write("new.bin", old_output);
        for (const auto& [name, content] : c.files) {
            // One case needs a file in a subdirectory, out/keep, so that out exists as a
            // directory. For a plain name the parent is the test's own directory, and creating
            // that again does nothing.
            fs::create_directories((dir.path / name).parent_path());
            dir.write(name, content);
        }
        // Taken after the inputs are in place and before the run, so a difference found later was
        // made by the run.
        const auto before = dir_state(dir);
        const run_result r = run_in(dir, romswap, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        // A refusal must leave stdout empty as well: a report printed before the refusal would
        // look like the start of a patch that worked.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(dir.read("new.bin"), old_output);
        // No temporary file is left behind.
        expect_nothing_written(dir, before);
    }
}

// A stream of exactly 16 MiB is read and decoded to its wakeup command at the
// file's last byte; one byte more and it is refused unread.
TEST(RomswapRefusals, ReadsAStreamOfExactly16MiB) {
    constexpr uint32_t mib16 = 16u << 20;
    // Header and commands, a CRAM block of 8 x height bits, its trailer, wakeup.
    const uint32_t block = mib16 - 21;
    // The 21 bytes around the block are 11 of header and commands, 4 of height, 2 for the data
    // command, 2 of trailer and 2 of wakeup. That leaves 16777216 - 21 = 16777195 bytes for the
    // block, and at 8 bits a row this is also its height.
    bytes top{0xFF, 0x00, 0x00, 0xFF, 0x7E, 0xAA, 0x99, 0x7E, 0x61, 0x07, 0x74};
    // The height goes in high byte first: 16777195 is 0xFFFFEB, so the bytes are 00 FF FF EB.
    for (const int shift : {24, 16, 8, 0}) top.push_back(static_cast<uint8_t>(block >> shift));
    top.insert(top.end(), {0x01, 0x01});
    top.resize(top.size() + block, 0x5A);
    top.insert(top.end(), {0x00, 0x00, 0x01, 0x06});
    // Guards the sum above: if a byte were added to the header without changing the 21, the file
    // would miss the limit and the test would check another size.
    ASSERT_EQ(top.size(), mib16);
    for (const bool longer : {false, true}) {
        SCOPED_TRACE(longer);
        const temp_dir dir;
        bytes file = top;
        if (longer) file.push_back(0x00);
        dir.write("top.bin", file);
        const run_result r = run_in(dir, romswap, {"--check"});
        // Both runs end with status 1, so the message is what tells them apart. The file at the
        // limit gets as far as the search for the ROM, which needs the stream decoded; the one a
        // byte longer is refused for its size.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, longer
                             ? "top.bin: larger than 16 MiB, too large for a configuration stream\n"
                             : "top.bin: no block RAM holds any of the ROM's 256 slices, in any port "
                               "geometry (synthesis puts small ROMs into logic instead of block RAM): check "
                               "-g and -s, or --from; TOP must be built from the fill or image they name\n");
    }
}

// Inputs over 16 MiB are refused from their size: sparse files that would
// take a while to read, and a stream, a ROM image and a FROM image alike.
TEST(RomswapRefusals, InputsOver16MiBUnread) {
    // The oversized file stands in turn for TOP, for the new image and for FROM. The wording
    // depends on that role: a configuration stream in the first case, a ROM image in the other
    // two.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"big.bin", "rom.bin"},
         "big.bin: larger than 16 MiB, too large for a configuration stream\n"},
        {{"top.bin", "big.bin"}, "big.bin: larger than 16 MiB, too large for a ROM image\n"},
        {{"--from", "big.bin", "top.bin"}, "big.bin: larger than 16 MiB, too large for a ROM image\n"},
    };
    for (const auto& [args, err] : cases) {
        SCOPED_TRACE(err);
        const temp_dir dir;
        dir.write("top.bin", read_file(data_path("rom2048-up5k/top.bin")));
        dir.write("rom.bin", sample_rom_image());
        dir.write("big.bin", {});
        // Extending the empty file to 16777217 bytes, one over the limit, writes no data, so on a
        // file system with sparse files it takes up hardly any space.
        fs::resize_file(dir.path / "big.bin", (std::uintmax_t{16} << 20) + 1);
        const run_result r = run_in(dir, romswap, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, err);
        EXPECT_FALSE(dir.exists("new.bin"));
    }
}

}  // namespace
