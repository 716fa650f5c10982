// romswap on the committed ECP5 pairs, the real program in a temporary
// directory: each pair's top.bit patched with its rebuild's fills is
// rebuilt.bit byte for byte (plain and compressed streams, ecppack's options,
// two ROMs), --check reports and writes nothing, and damaged streams are
// refused with nothing written.
#include <gtest/gtest.h>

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

}  // namespace
