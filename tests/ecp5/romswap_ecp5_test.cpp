// romswap on the committed ECP5 pairs, the real program in a temporary
// directory: each pair's top.bit patched with its rebuild's fills is
// rebuilt.bit byte for byte (plain and compressed streams, ecppack's options,
// two ROMs), --check reports and writes nothing, and damaged streams are
// refused with nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ecp5-pairs.h"
#include "harness.h"

namespace {

const std::string romswap = program_path("romswap");

// "romswap [-g G -s FILLSEED rom<i>.bin]... -o out.bit top.bit" for a pair,
// its ROM files written into dir from the rebuild's seeds.
std::vector<std::string> patch_args(const temp_dir& dir, const ecp5_pair& pair) {
    std::vector<std::string> args{"-o", "out.bit", "top.bit"};
    for (std::size_t r = 0; r < pair.roms.size(); ++r) {
        const ecp5_rom& rom = pair.roms[r];
        const std::string file = "rom" + std::to_string(r) + ".bin";
        dir.write(file, fill_image(rom.geometry, rom.new_seed));
        const std::string g = std::to_string(rom.geometry.depth) + "x" + std::to_string(rom.geometry.width);
        args.insert(args.end(), {"-g", g, "-s", std::to_string(rom.fill_seed), file});
    }
    return args;
}

TEST(RomswapEcp5, EveryPairsPatchIsItsRebuild) {
    bool plain = false;
    bool compressed = false;
    for (const ecp5_pair& pair : ecp5_pairs()) {
        SCOPED_TRACE(pair.dir);
        const temp_dir dir;
        const bytes top = read_bytes(ecp5_data(pair.dir + "/top.bit"));
        (read_ok(top).compressed ? compressed : plain) = true;
        dir.write("top.bit", top);
        const run_result r = run_in(dir, romswap, patch_args(dir, pair));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out.ends_with("wrote out.bit\n")) << r.out;
        EXPECT_TRUE(dir.read("out.bit") == read_bytes(ecp5_data(pair.dir + "/rebuilt.bit")));
        EXPECT_TRUE(dir.read("top.bit") == top);
    }
    EXPECT_TRUE(plain && compressed);
}

TEST(RomswapEcp5, ReportsInRomWordsAndEbrs) {
    const temp_dir dir;
    dir.write("top.bit", read_bytes(ecp5_data("ecp5-rom2048x32-85k/top.bit")));
    dir.write("new.bin", fill_image({2048, 32}, 0x9E3779B9));
    const run_result r = run_in(dir, romswap, {"-o", "out.bit", "top.bit", "new.bin"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "ROM: 2048 x 32, the fill of seed 0x1\n"
              "found in 4 block RAMs, 1 copy\n"
              "EBR 3: 2048 x 9, data bits 27-31 at addresses 0-2047 (40 of its 72 slices; the others stay)\n"
              "EBR 4: 2048 x 9, data bits 18-26 at addresses 0-2047\n"
              "EBR 5: 2048 x 9, data bits 9-17 at addresses 0-2047\n"
              "EBR 6: 2048 x 9, data bits 0-8 at addresses 0-2047\n"
              "words changed: 2048 of 2048\n"
              "block RAM words changed: 8127 of 8192\n"
              "CRC values rewritten: 4 (4 changed)\n"
              "wrote out.bit\n");
    EXPECT_TRUE(dir.read("out.bit") == read_bytes(ecp5_data("ecp5-rom2048x32-85k/rebuilt.bit")));
}

TEST(RomswapEcp5, CheckLocatesEveryRomAndWritesNothing) {
    const temp_dir dir;
    const ecp5_pair pair = ecp5_pairs().at(6);
    ASSERT_EQ(pair.dir, "ecp5-tworoms-25k");
    dir.write("top.bit", read_bytes(ecp5_data(pair.dir + "/top.bit")));
    std::vector<std::string> args = patch_args(dir, pair);
    args.insert(args.begin(), "--check");
    const auto before = dir_state(dir);
    const run_result r = run_in(dir, romswap, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "ROM: 4096 x 8, the fill of seed 0x1\n"
              "found in 2 block RAMs, 1 copy\n"
              "EBR 5: 4096 x 4, data bits 4-7 at addresses 0-4095\n"
              "EBR 6: 4096 x 4, data bits 0-3 at addresses 0-4095\n"
              "ROM: 1024 x 32, the fill of seed 0x2\n"
              "found in 2 block RAMs, 1 copy\n"
              "EBR 3: 1024 x 18, data bits 18-31 at addresses 0-1023 (56 of its 72 slices; the others stay)\n"
              "EBR 4: 1024 x 18, data bits 0-17 at addresses 0-1023\n"
              "check only: nothing written\n");
    EXPECT_EQ(dir_state(dir), before);
}

// The reader's refusal of a damaged stream, as romswap words it: the file,
// what showed where, and what to do.
std::string damaged(const bytes& stream, const std::string& remedy) {
    auto read = ecp5::read_bitstream(stream);
    const auto* why = std::get_if<ecp5::refusal>(&read);
    return "top.bit: " + (why ? ecp5::refusal_text(*why) : std::string("read")) + "; " + remedy + "\n";
}

TEST(RomswapEcp5, RefusesWhatItCannotPatchAndWritesNothing) {
    const std::string cut = "the file is cut short: copy or build it again";
    const std::string spoilt = "the file is damaged or not from ecppack: build it again";
    // A compressed 45k stream, and a plain 25k one written with --spimode.
    struct design {
        std::string dir;
        std::string geometry;
        std::string seed;
        std::string slices;
    };
    for (const design& d : {design{"ecp5-rom2048x8-45k", "2048x8", "2", "64"},
                            design{"ecp5-tworoms-25k", "4096x8", "1", "128"}}) {
        SCOPED_TRACE(d.dir);
        const bytes top = read_bytes(ecp5_data(d.dir + "/top.bit"));
        const ecp5::bitstream stream = read_ok(top);
        const ecp5::ebr_block& ebr = stream.ebrs.back();
        const auto with = [&](const std::function<void(bytes&)>& change) {
            bytes b = top;
            change(b);
            return b;
        };
        struct refusal_case {
            const char* name;
            bytes stream;
            std::vector<std::string> args;
            std::string err;
        };
        const bytes word = with([&](bytes& b) { b[ebr.data_offset + 100] ^= 0x04; });
        const auto frames = std::find_if(stream.commands.begin(), stream.commands.end(), [](const auto& c) {
            return c.op == 0x82 || c.op == 0xB8;  // LSC_PROG_INCR_RTI, LSC_PROG_INCR_CMP
        });
        ASSERT_NE(frames, stream.commands.end());
        const bytes frame = with([&](bytes& b) { b[frames->offset + 4000] ^= 0x80; });
        const bytes in_ebr = with([&](bytes& b) { b.resize(ebr.data_offset + 9); });
        const bytes in_frames = with([&](bytes& b) { b.resize(ebr.offset / 3); });
        const bytes unknown = with([&](bytes& b) { b[stream.commands.back().offset] = 0x33; });
        const bytes check = with([&](bytes& b) { b[ebr.crc_offset + 1] ^= 0x01; });
        for (const refusal_case& c : std::vector<refusal_case>{
                 {"an EBR word changed", word, {}, damaged(word, spoilt)},
                 {"a configuration frame changed", frame, {}, damaged(frame, spoilt)},
                 {"an EBR's check value changed", check, {}, damaged(check, spoilt)},
                 {"cut short in an EBR", in_ebr, {}, damaged(in_ebr, cut)},
                 {"cut short in the frames", in_frames, {}, damaged(in_frames, cut)},
                 {"a command ecppack never writes", unknown, {}, damaged(unknown, spoilt)},
                 {"--image", top, {"--image", "1"},
                  "top.bit: not a multi-image (warm boot) file, so no --image: leave it out\n"},
                 {"another seed's fill", top, {"-s", "77", "top.bit", "new.bin"},
                  "top.bit: no block RAM holds any of the ROM's " + d.slices + " slices, in any port geometry (synthesis puts "
                  "small ROMs into logic instead of block RAM): check -g and -s, or --from; TOP must be built "
                  "from the fill or image they name\n"},
                 {"the bitstream as the new image", top, {"-s", d.seed, "top.bit", "top.bit"},
                  "top.bit: looks like an ECP5 bitstream (its preamble at byte 29), not a ROM image: are TOP "
                  "and ROM the other way round? (--format raw reads it as raw bytes all the same)\n"},
             }) {
            SCOPED_TRACE(c.name);
            const temp_dir work;
            work.write("top.bit", c.stream);
            work.write("new.bin", bytes(2048, 0xA5));  // 2048 x 8 and 4096 x 8 alike
            std::vector<std::string> args{"-g", d.geometry, "-o", "out.bit"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            // Without files of its own, a case patches the design's ROM.
            if (std::find(c.args.begin(), c.args.end(), "top.bit") == c.args.end())
                args.insert(args.end(), {"-s", d.seed, "top.bit", "new.bin"});
            expect_refused(work, romswap, args, c.err);
        }
    }
}

}  // namespace
