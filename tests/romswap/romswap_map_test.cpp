// romswap with several ROMs in one run and with the ROM map, end to end on
// every committed pair (single streams and warm boot files): one run with
// every ROM is the rebuild; the map saved from top.bin patches top.bin into
// the rebuild and the rebuild back into top.bin; --extract reads the new
// images back out of the rebuild; --verify holds for the rebuild and fails
// for top.bin. A map used on another design, or on a copy with one
// configuration byte changed, is refused with nothing written.
#include <gtest/gtest.h>

#include <functional>

#include "harness.h"
#include "manifest.h"
#include "map-check.h"
#include "pattern.h"
#include "slices.h"
#include "stream-map.h"
#include "synthetic-stream.h"
#include "warm-boot-file.h"

namespace {

const std::string romswap = program_path("romswap");

bytes data_file(const std::string& relative) { return read_file(data_path(relative)); }

// "-g G -s SEED FILE" (or "--from fill-N.bin" for a pair built from an
// image file) for every ROM of a pair, each file named prefix-N.bin.
std::vector<std::string> rom_args(const manifest_pair& pair, const std::string& prefix) {
    std::vector<std::string> args;
    for (std::size_t i = 0; i < pair.roms.size(); ++i) {
        const manifest_rom& rom = pair.roms[i];
        const std::string n = std::to_string(i);
        args.insert(args.end(), {"-g", rom.geometry_text});
        if (rom.from_seeded)
            args.insert(args.end(), {"-s", rom.fill_seed});
        else
            args.insert(args.end(), {"--from", "fill-" + n + ".bin"});
        args.push_back(prefix + "-" + n + ".bin");
    }
    return args;
}

std::vector<std::string> files(const manifest_pair& pair, const std::string& prefix,
                               const std::string& suffix) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < pair.roms.size(); ++i)
        names.push_back(prefix + "-" + std::to_string(i) + suffix);
    return names;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A patch's report without the lines that name what each ROM was built
// from and what was written: the images, the block RAMs, the copies and
// the counts.
std::string report_of_places(const std::string& report) {
    std::string kept;
    std::size_t start = 0;
    for (std::size_t end; (end = report.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = report.substr(start, end + 1 - start);
        if (!line.starts_with("ROM: ") && !line.starts_with("wrote ")) kept += line;
    }
    return kept;
}

TEST(RomswapMap, EveryPairInOneRunAndBackAndForthThroughItsMap) {
    for (const manifest_pair& pair : read_manifest()) {
        SCOPED_TRACE(pair.dir);
        const bytes top = data_file(pair.dir + "/top.bin");
        const bytes rebuilt = data_file(pair.dir + "/rebuilt.bin");
        const temp_dir dir;
        dir.write("top.bin", top);
        dir.write("rebuilt.bin", rebuilt);
        for (std::size_t i = 0; i < pair.roms.size(); ++i) {
            dir.write("new-" + std::to_string(i) + ".bin", pair.roms[i].new_image);
            dir.write("fill-" + std::to_string(i) + ".bin", pair.roms[i].from_image);
        }

        // Every ROM in one run, the map saved beside the output.
        run_result r =
            run_in(dir, romswap,
                   std::vector<std::string>{"--save-map", "top.map", "top.bin"} + rom_args(pair, "new"));
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.ends_with("wrote new.bin\nwrote the map top.map\n")) << r.out;
        EXPECT_TRUE(dir.read("new.bin") == rebuilt);

        const std::string located = report_of_places(r.out);

        // The map, from top.bin to the rebuild and from the rebuild back,
        // reporting the same places, copies and counts as the run without.
        r = run_in(dir, romswap,
                   std::vector<std::string>{"--map", "top.map", "-o", "there.bin", "top.bin"} +
                       files(pair, "new", ".bin"));
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(dir.read("there.bin") == rebuilt);
        EXPECT_EQ(report_of_places(r.out), located);
        EXPECT_NE(located.find(" changed: "), std::string::npos) << located;
        r = run_in(dir, romswap,
                   std::vector<std::string>{"-q", "--map", "top.map", "-o", "back.bin", "rebuilt.bin"} +
                       files(pair, "fill", ".bin"));
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(dir.read("back.bin") == top);

        // The images the rebuild holds, raw and as $readmemh text.
        r = run_in(dir, romswap,
                   std::vector<std::string>{"--map", "top.map", "--extract", "rebuilt.bin"} +
                       files(pair, "x", ".bin"));
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(r.status, 0);
        for (std::size_t i = 0; i < pair.roms.size(); ++i) {
            EXPECT_TRUE(dir.read("x-" + std::to_string(i) + ".bin") == pair.roms[i].new_image) << i;
            EXPECT_TRUE(r.out.find("wrote x-" + std::to_string(i) + ".bin: ROM " + std::to_string(i + 1) +
                                   " of top.map, " + std::to_string(pair.roms[i].geometry.depth) + " x " +
                                   std::to_string(pair.roms[i].geometry.width) +
                                   ", as rebuilt.bin holds it\n") != std::string::npos)
                << r.out;
        }

        // --verify holds for the rebuild and fails for top.bin; it writes nothing.
        const auto before = dir_state(dir);
        r = run_in(dir, romswap,
                   std::vector<std::string>{"--map", "top.map", "--verify", "rebuilt.bin"} +
                       files(pair, "new", ".bin"));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.starts_with("rebuilt.bin holds new-0.bin in every copy: ROM 1 of top.map, "))
            << r.out;
        r = run_in(
            dir, romswap,
            std::vector<std::string>{"--map", "top.map", "--verify", "top.bin"} + files(pair, "new", ".bin"));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.starts_with("top.bin: does not hold new-0.bin: at address ")) << r.err;
        expect_nothing_written(dir, before);
    }
}

// The map of version 2, fingerprint and check line included, stays what it
// is: maps saved beside bitstreams must go on reading (romswap(1) shows this
// one).
TEST(RomswapMap, SavesTheMapTheReadmeShows) {
    const temp_dir dir;
    dir.write("top.bin", data_file("rom256x32-u4k/top.bin"));
    const run_result r = run_in(dir, romswap, {"--check", "-q", "-g", "256x32", "--save-map", "top.map"});
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    const bytes map = dir.read("top.map");
    const std::string text(map.begin(), map.end());
    EXPECT_EQ(text,
              "romswap map 2\n"
              "# Where each ROM of one design lies in its bitstream; romswap --map reads it.\n"
              "# bram: ROM, image, bank, column, port mode, then LANE:DATABIT:FIRSTADDRESS for each\n"
              "# lane that holds a 256-address slice of the ROM. constant: ROM, then DATABIT:VALUE for\n"
              "# each data bit that is VALUE in every word of the image the design was built from.\n"
              "# Written by romswap --save-map: a map changed by hand is refused (the check line).\n"
              "design single bytes 71260 fingerprint 0x5d37914ec41e674d\n"
              "image 0 at 0 length 71260\n"
              "rom 1 256x32\n"
              "bram 1 image 0 bank 2 column 0 mode 256x16 lanes 0:0:0 1:8:0 2:4:0 3:12:0 4:2:0 5:10:0 6:6:0 "
              "7:14:0 8:1:0 9:9:0 10:5:0 11:13:0 12:3:0 13:11:0 14:7:0 15:15:0\n"
              "bram 1 image 0 bank 2 column 1 mode 256x16 lanes 0:16:0 1:24:0 2:20:0 3:28:0 4:18:0 5:26:0 "
              "6:22:0 7:30:0 8:17:0 9:25:0 10:21:0 11:29:0 12:19:0 13:27:0 14:23:0 15:31:0\n"
              "end\n"
              "check 0x13edcf142620a413\n");
    EXPECT_EQ(sealed_map(text), text);
}

manifest_pair manifest_entry(const std::string& dir) {
    for (const manifest_pair& pair : read_manifest())
        if (pair.dir == dir) return pair;
    ADD_FAILURE() << "no pair " << dir;
    return {};
}

// text with its first `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A map changed by hand is refused, with nothing written, however it is run:
// by its check line, and where the edit came with a check line made right
// again, by what no bitstream's located ROMs could give or by the design's
// file. (A mode word changed, or two block RAMs swapped, with the check made
// right, are what a real map could say, and can leave the mapped bits, and so
// the fingerprint, as they were: only the check line holds those.)
TEST(RomswapMap, RefusesAMapChangedByHandOrDamaged) {
    const std::string changed =
        "the check value is not that of the lines above it: the map was changed or damaged since romswap "
        "wrote it; save it again with --save-map\n";
    const std::string not_design =
        "romswap: top.bin is not the design top.map was made from (its configuration differs outside the "
        "ROM)\n";
    const std::vector<std::string> patch{"--map", "top.map", "top.bin", "rom.bin"};
    const std::vector<std::string> verify{"--map", "top.map", "--verify", "rebuilt.bin", "rom.bin"};
    const std::string x16_first = "bank 0 column 0 mode 2048x2";
    const std::string x16_second = "bank 0 column 1 mode 2048x2";
    struct edit_case {
        const char* name;
        std::string pair;
        std::vector<std::string> save;  // the ROMs' options for --save-map
        std::function<std::string(const std::string&)> edit;
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<std::string> x16{"-g", "2048x16", "-s", "1"};
    const std::vector<edit_case> cases{
        {"a mode word changed", "rom2048x16-hx1k", x16,
         [&](const std::string& map) { return replaced(map, x16_first, "bank 0 column 0 mode 1024x4"); },
         patch, "top.map: line 19: " + changed},
        {"a mode word changed, with --verify", "rom2048x16-hx1k", x16,
         [&](const std::string& map) { return replaced(map, x16_first, "bank 0 column 0 mode 1024x4"); },
         verify, "top.map: line 19: " + changed},
        {"two block RAMs swapped", "rom2048x16-hx1k", x16,
         [&](const std::string& map) {
             return replaced(replaced(replaced(map, x16_first, "@"), x16_second, x16_first), "@", x16_second);
         },
         patch, "top.map: line 19: " + changed},
        {"a lane past the depth, check made right", "rom2048x16-hx1k", x16,
         [&](const std::string& map) { return sealed_map(replaced(map, " 8:15:0 ", " 8:14:2048 ")); }, patch,
         "top.map: line 11: lane '8:14:2048' is not LANE:DATABIT:FIRSTADDRESS of this ROM\n"},
        {"one ROM's lines doubled as a second ROM, check made right",
         "rom2048x16-hx1k",
         x16,
         [&](const std::string& map) {
             std::string brams;
             for (std::size_t at = map.find("\nbram 1 "); at != std::string::npos;
                  at = map.find("\nbram 1 ", at + 1))
                 brams += "bram 2 " + map.substr(at + 8, map.find('\n', at + 1) - at - 7);
             return sealed_map(replaced(map, "\nend\n", "\nrom 2 2048x16\n" + brams + "end\n"));
         },
         {"--map", "top.map", "top.bin", "rom.bin", "rom.bin"},
         "top.map: line 19: ROMs 1 and 2 both lie in slice 0 of image 0, bank 0 column 0: which one it holds "
         "cannot be told\n"},
        {"a block RAM the file does not have, check made right", "rom2048x16-hx1k", x16,
         [&](const std::string& map) {
             return sealed_map(replaced(map, x16_first, "bank 9 column 0 mode 2048x2"));
         },
         patch, not_design},
        {"a warm boot image line changed, check made right",
         "multi-one",
         {},
         [&](const std::string& map) {
             return sealed_map(replaced(map, "image 1 at 104250", "image 1 at 104252"));
         },
         patch,
         "top.map: line 9: image 1 runs past the end of the file's 208340 bytes\n"},
        {"a warm boot image line changed",
         "multi-one",
         {},
         [&](const std::string& map) { return replaced(map, "image 1 at 104250", "image 1 at 104252"); },
         patch,
         "top.map: line 28: " + changed},
        {"a warm boot image 2 bytes shorter, check made right",
         "multi-one",
         {},
         [&](const std::string& map) {
             return sealed_map(
                 replaced(map, "image 1 at 104250 length 104090", "image 1 at 104250 length 104088"));
         },
         patch,
         not_design},
        {"a warm boot image 2 bytes longer, check made right",
         "multi-one",
         {},
         [&](const std::string& map) {
             return sealed_map(replaced(map, "image 0 at 160 length 104090", "image 0 at 160 length 104092"));
         },
         verify,
         "top.map: line 9: image 1 starts inside image 0\n"},
        {"a map of the older version", "rom2048x16-hx1k", x16,
         [&](const std::string& map) { return sealed_map(replaced(map, "romswap map 2", "romswap map 1")); },
         patch,
         "top.map: line 1: map version 1, from an older romswap, has no check line, so a change to it cannot "
         "be told: save the map again with --save-map\n"},
    };
    for (const edit_case& c : cases) {
        SCOPED_TRACE(c.name);
        const manifest_pair pair = manifest_entry(c.pair);
        const temp_dir dir;
        dir.write("top.bin", data_file(c.pair + "/top.bin"));
        dir.write("rebuilt.bin", data_file(c.pair + "/rebuilt.bin"));
        dir.write("rom.bin", pair.roms[0].new_image);
        ASSERT_EQ(
            run_in(dir, romswap, std::vector<std::string>{"--check", "-q", "--save-map", "top.map"} + c.save)
                .status,
            0);
        // The map as saved: the rebuild, and verified.
        ASSERT_EQ(
            run_in(dir, romswap, {"-q", "--map", "top.map", "-o", "out.bin", "top.bin", "rom.bin"}).status,
            0);
        EXPECT_TRUE(dir.read("out.bin") == dir.read("rebuilt.bin"));
        ASSERT_EQ(run_in(dir, romswap, verify).status, 0);
        const bytes saved = dir.read("top.map");
        dir.write_text("top.map", c.edit(std::string(saved.begin(), saved.end())));
        expect_refused(dir, romswap, c.args, c.err);
    }
}

// fw-const-hx1k was built from an image whose bit 15 is 0 in every word:
// synthesis ties that output to 0, so an image with a 1 there never reaches
// the design. Its map records the bit, and a patch, --verify and a batch
// line through the map refuse such an image as the run with --from does;
// an image that keeps the bit gives the rebuild.
TEST(RomswapMap, KeepsTheConstantBitsOfTheImageTheDesignWasBuiltFrom) {
    const temp_dir dir;
    dir.write("top.bin", data_file("fw-const-hx1k/top.bin"));
    dir.write("rebuilt.bin", data_file("fw-const-hx1k/rebuilt.bin"));
    dir.write("from.hex", data_file("fw-const-hx1k/from.hex"));
    dir.write("new.hex", data_file("fw-const-hx1k/new.hex"));
    bytes bit15 = read_file(data_path("fw-const-hx1k/from.hex"));
    bit15[2 * 5] = 'b';  // "37f0" at address 2 made "b7f0": bit 15 set
    dir.write("bit15.hex", bit15);
    ASSERT_EQ(run_in(dir, romswap,
                     {"--check", "-q", "-g", "1024x16", "--from", "from.hex", "--save-map", "top.map"})
                  .status,
              0);
    const bytes map = dir.read("top.map");
    EXPECT_NE(std::string(map.begin(), map.end()).find("\nrom 1 1024x16\nconstant 1 15:0\nbram 1 "),
              std::string::npos);
    const std::string refusal =
        "bit15.hex: data bit 15 is 1 at address 2, but it is 0 in every word of the image the design was "
        "built from: synthesis ties that output of the ROM to 0, so the new bit never reaches the design; "
        "build the design from a fill, or from an image in which every bit varies, and patch this image in\n";
    expect_refused(dir, romswap, {"-g", "1024x16", "--from", "from.hex", "top.bin", "bit15.hex"}, refusal);
    expect_refused(dir, romswap, {"--map", "top.map", "top.bin", "bit15.hex"}, refusal);
    expect_refused(dir, romswap, {"--map", "top.map", "--verify", "top.bin", "bit15.hex"}, refusal);

    dir.write_text("list.txt", "a.bin new.hex\nb.bin bit15.hex\n");
    const run_result r = run_in(dir, romswap, {"-q", "--batch", "list.txt", "--map", "top.map", "top.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "list.txt:2: " + refusal);
    EXPECT_TRUE(dir.read("a.bin") == dir.read("rebuilt.bin"));
    EXPECT_FALSE(dir.exists("b.bin"));
}

// rom256x32-u4k with the rows of bank 2 column 0 (data bits 0-15 of its
// 256 x 32 fill) copied into column 1, the check values made right: a
// 256 x 16 ROM of those bits in two copies.
bytes u4k_with_two_copies() {
    bytes stream = data_file("rom256x32-u4k/top.bin");
    const map_result mapped = map_stream(stream);
    const std::vector<bram_position>& candidates = bram_candidates(mapped.map);
    const auto at = [&](uint32_t column) {
        return *std::find_if(candidates.begin(), candidates.end(),
                             [&](const bram_position& p) { return p.bank == 2 && p.column == column; });
    };
    write_rows(at(1), at(0).value, stream.data());
    for (std::size_t i = 0; i < mapped.map.crc_values.size(); ++i)
        write_check_value(stream,
                          *std::prev(std::upper_bound(mapped.map.crc_resets.begin(),
                                                      mapped.map.crc_resets.end(), mapped.map.crc_values[i])),
                          mapped.map.crc_values[i]);
    EXPECT_EQ(error_text(map_stream(stream).error), "");
    return stream;
}

// With a map, the report gives the places, copies and counts the run
// without one gives: here of a ROM in two copies.
TEST(RomswapMap, ReportsTheCopiesAndCountsOfTheRunWithout) {
    const rom_geometry g{256, 16};
    const bytes fill = fill_image({256, 32}, 1);
    bytes low(image_bytes(g));
    for (uint32_t a = 0; a < 256; ++a) std::copy_n(&fill[4 * a], 2, &low[2 * a]);
    bytes other = fill_image(g, 7);
    const temp_dir dir;
    dir.write("top.bin", u4k_with_two_copies());
    dir.write("low.bin", low);
    dir.write("new.bin", other);
    const run_result without = run_in(
        dir, romswap,
        {"--save-map", "top.map", "-o", "a.bin", "-g", "256x16", "--from", "low.bin", "top.bin", "new.bin"});
    EXPECT_EQ(without.err, "");
    ASSERT_EQ(without.status, 0);
    EXPECT_NE(without.out.find("found in 2 block RAMs, 2 copies\n"), std::string::npos) << without.out;
    EXPECT_NE(without.out.find("words changed: 256 of 256\n"), std::string::npos) << without.out;
    const run_result with = run_in(dir, romswap, {"--map", "top.map", "-o", "b.bin", "top.bin", "new.bin"});
    EXPECT_EQ(with.err, "");
    EXPECT_EQ(report_of_places(with.out), report_of_places(without.out));
    EXPECT_TRUE(dir.read("a.bin") == dir.read("b.bin"));
}

// The text forms that --extract writes read back as the same image.
TEST(RomswapMap, ExtractsEachFileFormByItsNameOrItsFormat) {
    const temp_dir dir;
    dir.write("top.bin", data_file("rom1000x18-hx8k/top.bin"));
    dir.write("rebuilt.bin", data_file("rom1000x18-hx8k/rebuilt.bin"));
    ASSERT_EQ(run_in(dir, romswap, {"--check", "-g", "1000x18", "--save-map", "top.map"}).status, 0);
    const std::vector<std::vector<std::string>> files{{"x.hex"},
                                                      {"x.ihx"},
                                                      {"x.mem"},
                                                      {"x.srec"},
                                                      {"x.elf"},
                                                      {"--format", "readmemb", "x.dat"},
                                                      {"--base", "0x80000000", "--big-endian", "x.s37"}};
    for (const std::vector<std::string>& file : files) {
        SCOPED_TRACE(file.back());
        const run_result r = run_in(
            dir, romswap, std::vector<std::string>{"--map", "top.map", "--extract", "rebuilt.bin"} + file);
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(r.status, 0);
        const run_result back =
            run_in(dir, romswap, std::vector<std::string>{"--map", "top.map", "top.bin"} + file);
        EXPECT_EQ(back.err, "");
        EXPECT_EQ(back.status, 0);
        EXPECT_TRUE(dir.read("new.bin") == data_file("rom1000x18-hx8k/rebuilt.bin"));
    }
    EXPECT_EQ(dir.read("x.hex").size(), 1000u * 6);   // five digits and a newline per word
    EXPECT_EQ(dir.read("x.dat").size(), 1000u * 19);  // 18 binary digits and a newline
    EXPECT_EQ(dir.read("x.ihx")[0], ':');
    EXPECT_EQ(dir.read("x.srec")[0], 'S');
    EXPECT_EQ(dir.read("x.elf")[0], 0x7F);
}

const char* const sine_report =
    "ROM: 256 x 16, as in sine256.hex\n"
    "found in 1 block RAM, 1 copy\n"
    "bank 0 column 6: 256 x 16, data bits 0-15 at addresses 0-255\n"
    "words changed: 0 of 256\n"
    "block RAM rows changed: 0 of 256 (the 16-bit rows that hold those words' bits)\n"
    "CRC values rewritten: 1 (1 changed)\n"
    "wrote new.bin\n";

TEST(RomswapSeveralRoms, EachRomTakesTheSettingsBeforeItAndTheReportListsEach) {
    const temp_dir dir;
    dir.write("top.bin", data_file("tworam-up5k/top.bin"));
    dir.write("rom.bin", sample_rom_image());
    dir.write("sine256.hex", data_file("../../examples/sine256.hex"));
    // The 2048 x 32 ROM and the sine table, which stays as it is.
    const run_result r =
        run_in(dir, romswap, {"top.bin", "rom.bin", "-g", "256x16", "--from", "sine256.hex", "sine256.hex"});
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("ROM: 2048 x 32, the fill of seed 0x1\nfound in 16 block RAMs, 1 copy\n"))
        << r.out;
    EXPECT_TRUE(r.out.ends_with("words changed: 2048 of 2048\nblock RAM rows changed: 4095 of 4096 (the 16-bit "
                                "rows "
                                "that hold those words' bits)\n" +
                                std::string(sine_report)))
        << r.out;
    EXPECT_TRUE(dir.read("new.bin") == data_file("tworam-up5k/rebuilt.bin"));
}

// Two ROMs in one image of a warm boot file, none in the other: one run,
// and the map back and forth, as for the single stream.
TEST(RomswapSeveralRoms, InAWarmBootFile) {
    const bytes blink = data_file("blink-up5k/top.bin");
    const bytes top = warm_boot_file({blink, data_file("tworoms-up5k/top.bin")});
    const bytes rebuilt = warm_boot_file({blink, data_file("tworoms-up5k/rebuilt.bin")});
    const temp_dir dir;
    dir.write("top.bin", top);
    dir.write("rebuilt.bin", rebuilt);
    dir.write("a.bin", fill_image({4096, 8}, 0x9E3779B9));
    dir.write("b.bin", fill_image({1024, 32}, 0x7F4A7C15));
    const run_result r = run_in(dir, romswap,
                                {"--save-map", "top.map", "top.bin", "-g", "4096x8", "-s", "1", "a.bin", "-g",
                                 "1024x32", "-s", "2", "b.bin"});
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with(
        "image at byte 160 (power-on, warm boot 0, 2, 3), 104090 bytes: no ROM, copied unchanged\n"
        "image at byte 104250 (warm boot 1), 104090 bytes: ROMs patched\n"
        "ROM: 4096 x 8, the fill of seed 0x1\n"))
        << r.out;
    EXPECT_TRUE(dir.read("new.bin") == rebuilt);
    EXPECT_EQ(
        run_in(dir, romswap, {"-q", "--map", "top.map", "-o", "there.bin", "top.bin", "a.bin", "b.bin"}).err,
        "");
    EXPECT_TRUE(dir.read("there.bin") == rebuilt);
    EXPECT_EQ(run_in(dir, romswap, {"--map", "top.map", "--extract", "rebuilt.bin", "x.bin", "y.bin"}).status,
              0);
    EXPECT_TRUE(dir.read("x.bin") == dir.read("a.bin"));
    EXPECT_TRUE(dir.read("y.bin") == dir.read("b.bin"));
}

// The map and the images --extract writes may go to standard output, the
// report then to standard error; MAP may be read from standard input, which
// stands for one input only.
TEST(RomswapMap, ThroughStandardInputAndOutput) {
    const temp_dir dir;
    dir.write("top.bin", data_file("tworoms-up5k/top.bin"));
    dir.write("rebuilt.bin", data_file("tworoms-up5k/rebuilt.bin"));
    dir.write("a.bin", fill_image({4096, 8}, 0x9E3779B9));
    dir.write("b.bin", fill_image({1024, 32}, 0x7F4A7C15));
    const std::string run = "'" + romswap + "' ";
    const std::string roms = " top.bin -g 4096x8 -s 1 a.bin -g 1024x32 -s 2 b.bin";
    ASSERT_EQ(run_in(dir, romswap,
                     {"--check", "-q", "--save-map", "top.map", "top.bin", "-g", "4096x8", "-s", "1", "a.bin",
                      "-g", "1024x32", "-s", "2", "b.bin"})
                  .status,
              0);

    run_result r = run_in(dir, "/bin/sh", {"-c", run + "--check --save-map -" + roms + " > map.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("ROM: 4096 x 8, the fill of seed 0x1\n")) << r.err;
    EXPECT_TRUE(r.err.ends_with("check only: wrote the map - alone\n")) << r.err;
    EXPECT_TRUE(dir.read("map.txt") == dir.read("top.map"));

    r = run_in(dir, "/bin/sh", {"-c", run + "-q --map - -o new.bin top.bin a.bin b.bin < top.map"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(dir.read("new.bin") == dir.read("rebuilt.bin"));

    // The line for x.bin waits until the image on standard output is whole.
    r = run_in(dir, "/bin/sh", {"-c", run + "--map top.map --extract rebuilt.bin x.bin - > y.bin"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "wrote x.bin: ROM 1 of top.map, 4096 x 8, as rebuilt.bin holds it\n"
              "wrote -: ROM 2 of top.map, 1024 x 32, as rebuilt.bin holds it\n");
    EXPECT_TRUE(dir.read("x.bin") == dir.read("a.bin"));
    EXPECT_TRUE(dir.read("y.bin") == dir.read("b.bin"));

    const auto before = dir_state(dir);
    r = run_in(dir, "/bin/sh", {"-c", run + "--map - - a.bin b.bin < top.map"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "romswap: - (standard input) stands for more than one of TOP, ROM, FROM, MAP and LIST; give the "
              "others by name\n");
    r = run_in(dir, romswap, {"--map", "top.map", "--extract", "rebuilt.bin", "-", "/dev/stdout"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "romswap: - is written twice\n");
    expect_nothing_written(dir, before);
}

// A FROM shorter than the default geometry, with no -g before it, is named
// against that geometry at the end of the refusal, for the ROM it belongs
// to: in a run of several ROMs and in an image of a warm boot file alike.
TEST(RomswapSeveralRoms, FromWithoutGNamedAgainstTheDefaultGeometry) {
    const std::string against =
        "; FROM holds 1024 words, the widest of 32 bits, against -g 2048x32: if the ROM is 1024x32, give -g "
        "1024x32\n";
    const struct {
        const char* name;
        bytes top;
        uint32_t seed;  // of the 1024 x 32 fill the design was built from, half.bin
        std::vector<std::string> args;
        std::string starts;
    } cases[] = {
        {"the first of two ROMs",
         data_file("tworoms-up5k/top.bin"),
         2,
         {"top.bin", "--from", "half.bin", "b.bin", "-g", "4096x8", "-s", "1", "a.bin"},
         "top.bin: the ROM of b.bin: ROM incomplete: data bits 0-31 at addresses 1024-2047 in no block RAM"},
        {"an image of a warm boot file",
         warm_boot_file({data_file("blink-up5k/top.bin"), data_file("rom1024x32-up5k/top.bin")}),
         1,
         {"--from", "half.bin", "top.bin", "b.bin"},
         "top.bin: image at byte 104250 (warm boot 1): ROM incomplete: data bits 0-31 at addresses 1024-2047 "
         "in no block RAM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const temp_dir dir;
        dir.write("top.bin", c.top);
        dir.write("half.bin", fill_image({1024, 32}, c.seed));
        dir.write("a.bin", {0, 0, 0, 0});
        dir.write("b.bin", {0, 0, 0, 0});
        const auto before = dir_state(dir);
        const run_result r = run_in(dir, romswap, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.starts_with(c.starts)) << r.err;
        EXPECT_TRUE(r.err.ends_with(against)) << r.err;
        EXPECT_EQ(r.out, "");
        expect_nothing_written(dir, before);
    }
}

// Data bit b of the 2048 x 32 fill of seed 1 as a 2048 x 1 image: in
// rom2048-up5k, bits 12 and 13 lie in one block RAM, read as 2048 x 2.
bytes fill_bit(uint32_t b) {
    const bytes fill = fill_image({2048, 32}, 1);
    bytes bit(2048);
    for (uint32_t a = 0; a < 2048; ++a) bit[a] = fill[4 * a + b / 8] >> b % 8 & 1;
    return bit;
}

// The block RAM of rom2048-up5k that holds bit 12 (in lanes 0-7 of 2048 x 2),
// and its lane 15 read as 256 x 16 (row bit 15 of its 256 rows) as a
// 256 x 1 image: a lane number the other ROM does not use.
struct bit12_bram {
    std::string name;
    bytes lane_256x16;
};
bit12_bram bram_of_bit12() {
    const map_result mapped = map_stream(data_file("rom2048-up5k/top.bin"));
    const slice first = image_slices(fill_bit(12), {2048, 1})[0];
    for (const bram_position& p : bram_candidates(mapped.map))
        if (bram_slice(p.value, 3, 0) == first)
            return {"bank " + std::to_string(p.bank) + " column " + std::to_string(p.column),
                    slices_image({bram_slice(p.value, 0, 15)}, {256, 1})};
    ADD_FAILURE() << "no block RAM holds bit 12";
    return {};
}

// Two ROMs in one block RAM, on lanes of their own: one run writes both new
// images, exactly as the one 2048 x 32 ROM written with both.
TEST(RomswapSeveralRoms, TwoRomsInOneBlockRamAreBothWritten) {
    const temp_dir dir;
    dir.write("top.bin", data_file("rom2048-up5k/top.bin"));
    dir.write("bit12.bin", fill_bit(12));
    dir.write("bit13.bin", fill_bit(13));
    const bytes a = fill_image({2048, 1}, 5);
    const bytes b = fill_image({2048, 1}, 6);
    dir.write("a.bin", a);
    dir.write("b.bin", b);
    bytes both = fill_image({2048, 32}, 1);
    for (uint32_t w = 0; w < 2048; ++w)
        both[4 * w + 1] = static_cast<uint8_t>((both[4 * w + 1] & ~0x30) | a[w] << 4 | b[w] << 5);
    dir.write("both.bin", both);
    const run_result r = run_in(dir, romswap,
                                {"-o", "two.bin", "top.bin", "-g", "2048x1", "--from", "bit12.bin", "a.bin",
                                 "--from", "bit13.bin", "b.bin"});
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("found in 1 block RAM, 1 copy\n" + bram_of_bit12().name + ": 2048 x 2"),
              r.out.find("found in 1 block RAM"))
        << r.out;
    ASSERT_EQ(run_in(dir, romswap, {"-q", "-o", "one.bin", "top.bin", "both.bin"}).status, 0);
    EXPECT_TRUE(dir.read("two.bin") == dir.read("one.bin"));
}

// The map of such a design fits the design patched: its fingerprint leaves
// out both ROMs' lanes, whatever either holds.
TEST(RomswapSeveralRoms, AMapOfTwoRomsInOneBlockRamFitsTheDesignPatched) {
    const temp_dir dir;
    dir.write("top.bin", data_file("rom2048-up5k/top.bin"));
    dir.write("bit12.bin", fill_bit(12));
    dir.write("bit13.bin", fill_bit(13));
    dir.write("a.bin", fill_image({2048, 1}, 5));
    dir.write("b.bin", fill_image({2048, 1}, 6));
    dir.write("c.bin", fill_image({2048, 1}, 7));
    const std::vector<std::string> roms{"-g",    "2048x1", "--from",    "bit12.bin",
                                        "a.bin", "--from", "bit13.bin", "b.bin"};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), roms.begin(), roms.end());
        return args;
    };
    ASSERT_EQ(run_in(dir, romswap, with({"-q", "--check", "--save-map", "m.map", "top.bin"})).status, 0);
    ASSERT_EQ(run_in(dir, romswap, with({"-q", "-o", "ab.bin", "top.bin"})).status, 0);
    for (const auto& [name, top] :
         {std::pair{"the design as built", "top.bin"}, {"the design patched", "ab.bin"}}) {
        SCOPED_TRACE(name);
        const run_result r =
            run_in(dir, romswap, {"-q", "--map", "m.map", "-o", "cb.bin", top, "c.bin", "b.bin"});
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(r.status, 0);
        const run_result by_slices = run_in(dir, romswap,
                                            {"-q", "-o", "direct.bin", "top.bin", "-g", "2048x1", "--from",
                                             "bit12.bin", "c.bin", "--from", "bit13.bin", "b.bin"});
        ASSERT_EQ(by_slices.status, 0) << by_slices.err;
        EXPECT_TRUE(dir.read("cb.bin") == dir.read("direct.bin"));
    }
}

TEST(RomswapSeveralRoms, TwoRomsClaimingOneSliceAreRefusedNamingBoth) {
    const bytes old_output{'o', 'l', 'd', '\n'};
    const bit12_bram bit12 = bram_of_bit12();
    struct refusal {
        const char* name;
        std::string top;
        std::vector<std::string> args;
        std::string err;
        std::vector<std::pair<std::string, bytes>> from{};  // the images the ROMs were built from
    };
    const std::vector<refusal> cases{
        {"one ROM given twice",
         "tworoms-up5k/top.bin",
         {"top.bin", "-g", "4096x8", "-s", "1", "a.bin", "b.bin"},
         "top.bin: the ROMs of a.bin and b.bin both lie in slice 0 of bank 0 column 2: which one it holds "
         "cannot be told\n"},
        {"in a warm boot file",
         "multi-two/top.bin",
         {"top.bin", "a.bin", "b.bin"},
         "top.bin: the ROMs of a.bin and b.bin both lie in slice 0 of image at byte 160 (power-on, warm boot "
         "0, "
         "2, 3), bank 0 column 7: which one it holds cannot be told\n"},
        {"one block RAM in two port geometries",
         "rom2048-up5k/top.bin",
         {"top.bin", "-g", "2048x1", "--from", "bit12.bin", "a.bin", "-g", "256x1", "--from", "lane.bin",
          "b.bin"},
         "top.bin: the ROMs of a.bin and b.bin both lie in " + bit12.name +
             " (as 2048 x 2 and as 256 x 16): which one it holds cannot be told\n",
         {{"bit12.bin", fill_bit(12)}, {"lane.bin", bit12.lane_256x16}}},
        {"the second ROM missing",
         "tworoms-up5k/top.bin",
         {"top.bin", "-g", "4096x8", "-s", "1", "a.bin", "-g", "1024x32", "-s", "3", "b.bin"},
         "top.bin: the ROM of b.bin: no block RAM holds any of the ROM's 128 slices, in any port geometry "
         "(synthesis puts small ROMs into logic instead of block RAM): check -g and -s, or --from; TOP must "
         "be built from the fill or image they name\n"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const temp_dir dir;
        dir.write("top.bin", data_file(c.top));
        dir.write("a.bin", {0, 0, 0, 0});
        dir.write("b.bin", {0, 0, 0, 0});
        dir.write("new.bin", old_output);
        for (const auto& [name, content] : c.from) dir.write(name, content);
        expect_refused(dir, romswap, c.args, c.err);
    }
}

// rom2048-up5k with one CRAM byte changed and its CRC made right again: a
// stream that decodes, of another configuration.
bytes up5k_with_other_configuration() {
    bytes stream = data_file("rom2048-up5k/top.bin");
    const map_result mapped = map_stream(stream);
    stream[10000] ^= 0x10;  // inside bank 0's CRAM data
    write_check_value(stream, mapped.map.crc_resets.back(), mapped.map.crc_values.back());
    return stream;
}

// Each refusal writes nothing: not OUT, not the map, not an extracted image.
TEST(RomswapMap, RefusesAnotherDesignAndAMapThatDoesNotFit) {
    const std::string not_design =
        "romswap: top.bin is not the design top.map was made from (its configuration differs outside the "
        "ROM)\n";
    const std::vector<refusal_case> cases{
        {"another design", data_file("rom2048-hx8k/top.bin"), {"top.bin", "rom.bin"}, not_design},
        {"another design of the same device",
         data_file("legacy-up5k/top.bin"),
         {"top.bin", "rom.bin"},
         not_design},
        {"one configuration byte changed",
         up5k_with_other_configuration(),
         {"top.bin", "rom.bin"},
         not_design},
        {"--verify too", up5k_with_other_configuration(), {"--verify", "top.bin", "rom.bin"}, not_design},
        {"--extract too", up5k_with_other_configuration(), {"--extract", "top.bin", "x.bin"}, not_design},
        // A single stream's map on a warm boot file: what each is, and
        // which image is the design.
        {"a warm boot file holding the design",
         data_file("multi-one/top.bin"),
         {"top.bin", "rom.bin"},
         "romswap: top.bin is a multi-image (warm boot) file, and top.map was made from a single "
         "configuration stream: that design is its image at byte 104250 (warm boot 1); save a map of top.bin "
         "itself (--check --save-map) and use that\n"},
        {"a warm boot file of other designs",
         warm_boot_file({data_file("blink-up5k/top.bin"), data_file("legacy-up5k/top.bin")}),
         {"--verify", "top.bin", "rom.bin"},
         "romswap: top.bin is a multi-image (warm boot) file, and top.map was made from a single "
         "configuration stream; save a map of top.bin itself (--check --save-map) and use that\n"},
        {"a ROM file too many",
         data_file("rom2048-up5k/top.bin"),
         {"top.bin", "rom.bin", "rom.bin"},
         "romswap: top.map maps 1 ROM: give one ROM file after TOP, not 2\n"},
        {"an extracted image over TOP",
         data_file("rom2048-up5k/top.bin"),
         {"--extract", "top.bin", "top.bin"},
         "romswap: top.bin is the same file as top.bin\n"},
        {"an extracted image over MAP",
         data_file("rom2048-up5k/top.bin"),
         {"--extract", "top.bin", "top.map"},
         "romswap: top.map is the same file as top.map\n"},
        {"the map over OUT",
         data_file("rom2048-up5k/top.bin"),
         {"--save-map", "new.bin"},
         "romswap: new.bin is written twice\n"},
        {"the map over TOP",
         data_file("rom2048-up5k/top.bin"),
         {"--save-map", "top.bin"},
         "romswap: top.bin is the same file as top.bin\n"},
        {"--extract with no file named",
         data_file("rom2048-up5k/top.bin"),
         {"--extract", "top.bin"},
         "romswap: top.map maps 1 ROM: give one ROM file after TOP, not 0\n"},
        {"a stream that does not decode",
         bytes(100, 0xFF),
         {"top.bin", "rom.bin"},
         "top.bin: no synchronisation word 0x7eaa997e up to the end at byte 100: not an iCE40 bitstream "
         "(are TOP and ROM the other way round?)\n"},
    };
    const bytes old_output{'o', 'l', 'd', '\n'};
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.name);
        const temp_dir dir;
        dir.write("top.bin", data_file("rom2048-up5k/top.bin"));
        ASSERT_EQ(run_in(dir, romswap, {"--check", "--save-map", "top.map"}).status, 0);
        dir.write("top.bin", c.top);
        dir.write("rom.bin", sample_rom_image());
        dir.write("new.bin", old_output);
        std::vector<std::string> args = c.args;
        if (args[0] != "--save-map") args.insert(args.begin(), {"--map", "top.map"});
        expect_refused(dir, romswap, args, c.err);
    }

    // A warm boot file's map on one of its images' own stream.
    const temp_dir dir;
    dir.write("multi.bin", data_file("multi-one/top.bin"));
    ASSERT_EQ(run_in(dir, romswap, {"--check", "--save-map", "multi.map", "multi.bin"}).status, 0);
    dir.write("top.bin", data_file("rom2048-up5k/top.bin"));
    dir.write("rom.bin", sample_rom_image());
    expect_refused(dir, romswap, {"--map", "multi.map", "top.bin", "rom.bin"},
                   "romswap: top.bin is a single configuration stream, and multi.map was made from a "
                   "multi-image (warm boot) file; save a map of top.bin itself (--check --save-map) and use "
                   "that\n");
}

}  // namespace
