// romswap with several ROMs in one run and with the ROM map, end to end on
// every committed pair (single streams and warm boot files): one run with
// every ROM is the rebuild; the map saved from top.bin patches top.bin into
// the rebuild and the rebuild back into top.bin; --extract reads the new
// images back out of the rebuild; --verify holds for the rebuild and fails
// for top.bin. A map used on another design, or on a copy with one
// configuration byte changed, is refused with nothing written.
#include <gtest/gtest.h>

#include "harness.h"
#include "manifest.h"
#include "pattern.h"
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

        // The map, from top.bin to the rebuild and from the rebuild back.
        r = run_in(dir, romswap,
                   std::vector<std::string>{"-q", "--map", "top.map", "-o", "there.bin", "top.bin"} +
                       files(pair, "new", ".bin"));
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(dir.read("there.bin") == rebuilt);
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
        const auto before = listing(dir);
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
        EXPECT_EQ(listing(dir), before);
    }
}

// The map of version 1, fingerprint included, stays what it is: maps saved
// beside bitstreams must go on reading (romswap(1) shows this one).
TEST(RomswapMap, SavesTheMapTheReadmeShows) {
    const temp_dir dir;
    dir.write("top.bin", data_file("rom256x32-u4k/top.bin"));
    const run_result r = run_in(dir, romswap, {"--check", "-q", "-g", "256x32", "--save-map", "top.map"});
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    const bytes map = dir.read("top.map");
    EXPECT_EQ(std::string(map.begin(), map.end()),
              "romswap map 1\n"
              "# Where each ROM of one design lies in its bitstream; romswap --map reads it.\n"
              "# bram: ROM, image, bank, column, port mode, then LANE:DATABIT:FIRSTADDRESS for each\n"
              "# lane that holds a 256-address slice of the ROM.\n"
              "design single bytes 71260 fingerprint 0x5d37914ec41e674d\n"
              "image 0 at 0 length 71260\n"
              "rom 1 256x32\n"
              "bram 1 image 0 bank 2 column 0 mode 256x16 lanes 0:0:0 1:8:0 2:4:0 3:12:0 4:2:0 5:10:0 6:6:0 "
              "7:14:0 8:1:0 9:9:0 10:5:0 11:13:0 12:3:0 13:11:0 14:7:0 15:15:0\n"
              "bram 1 image 0 bank 2 column 1 mode 256x16 lanes 0:16:0 1:24:0 2:20:0 3:28:0 4:18:0 5:26:0 "
              "6:22:0 7:30:0 8:17:0 9:25:0 10:21:0 11:29:0 12:19:0 13:27:0 14:23:0 15:31:0\n"
              "end\n");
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
    "block RAM words changed: 0 of 256\n"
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
    EXPECT_TRUE(r.out.ends_with("words changed: 2048 of 2048\nblock RAM words changed: 4095 of 4096\n" +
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

    const auto before = listing(dir);
    r = run_in(dir, "/bin/sh", {"-c", run + "--map - - a.bin b.bin < top.map"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "romswap: - (standard input) stands for more than one of TOP, ROM, FROM, MAP and LIST; give the "
              "others by name\n");
    r = run_in(dir, romswap, {"--map", "top.map", "--extract", "rebuilt.bin", "-", "/dev/stdout"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "romswap: - is written twice\n");
    EXPECT_EQ(listing(dir), before);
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
        const auto before = listing(dir);
        const run_result r = run_in(dir, romswap, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.starts_with(c.starts)) << r.err;
        EXPECT_TRUE(r.err.ends_with(against)) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(listing(dir), before);
    }
}

TEST(RomswapSeveralRoms, TwoRomsClaimingOneSliceAreRefusedNamingBoth) {
    const bytes old_output{'o', 'l', 'd', '\n'};
    struct refusal {
        const char* name;
        std::string top;
        std::vector<std::string> args;
        std::string err;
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
    struct refusal {
        const char* name;
        bytes top;
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<refusal> cases{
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
        {"a warm boot file holding the design",
         data_file("multi-one/top.bin"),
         {"top.bin", "rom.bin"},
         not_design},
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
    for (const refusal& c : cases) {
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
}

}  // namespace
