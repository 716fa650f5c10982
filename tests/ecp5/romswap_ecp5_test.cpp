// romswap on the committed ECP5 pairs, the real program in a temporary
// directory: each pair's top.bit patched with its rebuild's fills is
// rebuilt.bit byte for byte (plain and compressed streams, ecppack's options,
// two ROMs), --check reports and writes nothing, and damaged streams are
// refused with nothing written; and a multiboot file of ecpmulti, each of
// its images patched.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ecp5-pairs.h"
#include "ecp5/multiboot.h"
#include "harness.h"
#include "map-check.h"

namespace {

// These tests run the built program through run_in, in a temp_dir that holds its input files, and
// compare exit status, printed text and written files with the committed pairs. patch_args,
// write_new_images and multiboot_args write the ROM images and give the matching arguments or file
// names, and joined puts options in front of them. Inputs must be in the directory before a run,
// since the arguments name them without a path. The refusal tests also take the expected text from
// the library's own reader, so that offsets need not be written out.
const std::string romswap = program_path("romswap");

// "romswap [-g G -s FILLSEED rom<i>.bin]... -o out.bit top.bit" for a pair,
// its ROM files written into dir from the rebuild's seeds.
std::vector<std::string> patch_args(const temp_dir& dir, const ecp5_pair& pair) {
    // The output option comes first and TOP third: callers that want another output, or none,
    // erase the first two entries, and the ROMs' arguments stay in place behind TOP.
    std::vector<std::string> args{"-o", "out.bit", "top.bit"};
    for (std::size_t r = 0; r < pair.roms.size(); ++r) {
        const ecp5_rom& rom = pair.roms[r];
        const std::string file = "rom" + std::to_string(r) + ".bin";
        dir.write(file, fill_image(rom.geometry, rom.new_seed));
        const std::string g = std::to_string(rom.geometry.depth) + "x" + std::to_string(rom.geometry.width);
        // The seed given is the old fill's, by which the ROM is found in top.bit, while the file
        // holds the new fill. Each ROM adds five entries with its file last, an order the batch
        // test counts on.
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
        // Kept in memory so that the input can be compared after the run as well.
        const bytes top = read_bytes(ecp5_data(pair.dir + "/top.bit"));
        (read_ok(top).compressed ? compressed : plain) = true;
        dir.write("top.bit", top);
        const run_result r = run_in(dir, romswap, patch_args(dir, pair));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out.ends_with("wrote out.bit\n")) << r.out;
        // Equality of the whole file also covers the check values, which must have been worked out
        // again for the new words. Comparing inside EXPECT_TRUE keeps a failure from printing the
        // contents of two bitstreams.
        EXPECT_TRUE(dir.read("out.bit") == read_bytes(ecp5_data(pair.dir + "/rebuilt.bit")));
        EXPECT_TRUE(dir.read("top.bit") == top);
    }
    // Guards the coverage: if the committed pairs were all of one kind, the loop would still pass
    // without having tried the other.
    EXPECT_TRUE(plain && compressed);
}

TEST(RomswapEcp5, ReportsInRomWordsAndEbrs) {
    const temp_dir dir;
    dir.write("top.bit", read_bytes(ecp5_data("ecp5-rom2048x32-85k/top.bit")));
    // The rebuild's fill, so that the output can be held to rebuilt.bit at the end.
    dir.write("new.bin", fill_image({2048, 32}, 0x9E3779B9));
    // Neither -g nor -s is given, yet the report must name the geometry and the old seed.
    const run_result r = run_in(dir, romswap, {"-o", "out.bit", "top.bit", "new.bin"});
    EXPECT_EQ(r.status, 0);
    // The numbers follow from the port. Four EBRs of 9 bits hold 36, so the top one has only data
    // bits 27-31. A slice is 256 addresses of one bit, so 2048 addresses make 8 slices a bit: 5 x
    // 8 = 40 used of 9 x 8 = 72. Four EBRs of 2048 words are the 8192, and 65 of those words
    // happen to be alike in both fills.
    EXPECT_EQ(r.out,
              "ROM: 2048 x 32, the fill of seed 0x1\n"
              "found in 4 block RAMs, 1 copy\n"
              "EBR 3: 2048 x 9, data bits 27-31 at addresses 0-2047 (40 of its 72 slices; the others stay)\n"
              "EBR 4: 2048 x 9, data bits 18-26 at addresses 0-2047\n"
              "EBR 5: 2048 x 9, data bits 9-17 at addresses 0-2047\n"
              "EBR 6: 2048 x 9, data bits 0-8 at addresses 0-2047\n"
              "words changed: 2048 of 2048\n"
              "block RAM words changed: 8127 of 8192 (the 9-bit words that hold those words' bits)\n"
              "CRC values rewritten: 4 (4 changed)\n"
              "wrote out.bit\n");
    EXPECT_TRUE(dir.read("out.bit") == read_bytes(ecp5_data("ecp5-rom2048x32-85k/rebuilt.bit")));
}

TEST(RomswapEcp5, CheckLocatesEveryRomAndWritesNothing) {
    const temp_dir dir;
    // Picked by its index for its two ROMs. The name is checked next, so that a change in the
    // order of the pairs fails here and not in the report below.
    const ecp5_pair pair = ecp5_pairs().at(6);
    ASSERT_EQ(pair.dir, "ecp5-tworoms-25k");
    dir.write("top.bit", read_bytes(ecp5_data(pair.dir + "/top.bit")));
    std::vector<std::string> args = patch_args(dir, pair);
    // The -o out.bit of patch_args stays in the list, so this also shows that --check writes
    // nothing even when an output is named.
    args.insert(args.begin(), "--check");
    // Taken after the inputs are written, so that any difference later is the program's doing.
    const auto before = dir_state(dir);
    const run_result r = run_in(dir, romswap, args);
    EXPECT_EQ(r.status, 0) << r.err;
    // The 4096 x 8 ROM fills both its 4-bit ports, so no slices are mentioned. The 1024 x 32 one
    // leaves 14 bits for its upper EBR, at 4 slices a bit: 56 of 72.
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
    expect_nothing_written(dir, before);
}

// The files of a pair's ROMs after TOP: new<i>.bin, the rebuild's fills.
std::vector<std::string> write_new_images(const temp_dir& dir, const ecp5_pair& pair) {
    // Names in the order of the pair's ROMs, the order in which a run with --map takes its files.
    // They differ from the rom<i>.bin of patch_args, so both sets can lie in one directory.
    std::vector<std::string> files;
    for (std::size_t r = 0; r < pair.roms.size(); ++r) {
        files.push_back("new" + std::to_string(r) + ".bin");
        dir.write(files.back(), fill_image(pair.roms[r].geometry, pair.roms[r].new_seed));
    }
    return files;
}

// args is taken by value, so a caller's list is left as it was and a braced list can be passed.
std::vector<std::string> joined(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The map of top.bit, saved with --check, is the map of rebuilt.bit too; with
// it every ROM of rebuilt.bit reads back as its new fill, --verify holds
// rebuilt.bit to the new images and top.bit not, and the patch of top.bit
// by the map is the rebuild.
TEST(RomswapEcp5, TheMapPatchesExtractsAndVerifiesEveryPair) {
    // The steps build on each other: the map saved from top.bit is compared with rebuilt.bit's,
    // then used to extract, to verify and to patch.
    for (const ecp5_pair& pair : ecp5_pairs()) {
        SCOPED_TRACE(pair.dir);
        const temp_dir dir;
        dir.write("top.bit", read_bytes(ecp5_data(pair.dir + "/top.bit")));
        const bytes rebuilt = read_bytes(ecp5_data(pair.dir + "/rebuilt.bit"));
        dir.write("rebuilt.bit", rebuilt);
        std::vector<std::string> args = patch_args(dir, pair);
        args.erase(args.begin(), args.begin() + 2);  // no -o
        // An ASSERT, because without top.map none of the later steps could mean anything.
        ASSERT_EQ(run_in(dir, romswap, joined({"-q", "--check", "--save-map", "top.map"}, args)).status, 0);
        std::vector<std::string> rebuilt_args{"rebuilt.bit"};
        // Here the ROMs are found by their new seeds, as rebuilt.bit holds those fills. unread.bin
        // is never created, so a status of 0 shows that saving a map under --check does not need
        // the image file.
        for (const ecp5_rom& rom : pair.roms)
            rebuilt_args.insert(
                rebuilt_args.end(),
                {"-g", std::to_string(rom.geometry.depth) + "x" + std::to_string(rom.geometry.width), "-s",
                 std::to_string(rom.new_seed), "unread.bin"});
        ASSERT_EQ(
            run_in(dir, romswap, joined({"-q", "--check", "--save-map", "rebuilt.map"}, rebuilt_args)).status,
            0);
        const bytes map = dir.read("top.map");
        // The maps can only be equal if nothing in them depends on the ROM's contents. That is
        // what lets a map made from one build serve the next.
        EXPECT_TRUE(map == dir.read("rebuilt.map"));
        // The map's design line carries the file size. Patching keeps the length, so rebuilt.bit's
        // size is also that of top.bit.
        EXPECT_TRUE(std::string(map.begin(), map.end())
                        .find("\ndesign ecp5 bytes " + std::to_string(rebuilt.size())) != std::string::npos);

        const std::vector<std::string> images = write_new_images(dir, pair);
        std::vector<std::string> extracted;
        for (std::size_t r = 0; r < images.size(); ++r)
            extracted.push_back("held" + std::to_string(r) + ".bin");
        // With --extract the names after the bitstream are files to write, one per ROM. No -g or
        // -s is given, as the map supplies the geometry and the places.
        const run_result extract =
            run_in(dir, romswap, joined({"--map", "top.map", "--extract", "rebuilt.bit"}, extracted));
        EXPECT_EQ(extract.status, 0) << extract.err;
        for (std::size_t r = 0; r < images.size(); ++r)
            EXPECT_TRUE(dir.read(extracted[r]) == dir.read(images[r]));

        const run_result verified =
            run_in(dir, romswap, joined({"-q", "--map", "top.map", "--verify", "rebuilt.bit"}, images));
        EXPECT_EQ(verified.status, 0) << verified.err;
        // The opposite case: top.bit still holds the old fills, so the status must be 1. The first
        // ROM is the one reported, and the address is left open as it differs from pair to pair.
        const run_result differs =
            run_in(dir, romswap, joined({"--map", "top.map", "--verify", "top.bit"}, images));
        EXPECT_EQ(differs.status, 1);
        EXPECT_TRUE(differs.err.starts_with("top.bit: does not hold new0.bin: at address ")) << differs.err;

        // Patching by the map must give the same bytes as patching by seed does in
        // EveryPairsPatchIsItsRebuild.
        const run_result patched =
            run_in(dir, romswap, joined({"-q", "--map", "top.map", "-o", "out.bit", "top.bit"}, images));
        EXPECT_EQ(patched.status, 0) << patched.err;
        EXPECT_TRUE(dir.read("out.bit") == rebuilt);
    }
}

// A map is refused on another design, ECP5 or iCE40, with nothing written.
TEST(RomswapEcp5, TheMapOfOneDesignIsRefusedOnAnother) {
    const temp_dir dir;
    dir.write("top.bit", read_bytes(ecp5_data("ecp5-rom512x36-25k/top.bit")));
    dir.write("other.bit", read_bytes(ecp5_data("ecp5-rom1000x18-25k/top.bit")));
    dir.write("ice40.bin", read_bytes(ecp5_data("rom2048-up5k/top.bin")));
    dir.write("new.bin", fill_image({512, 36}, 7));
    // The map is made with the geometry alone, without a seed or a ROM file.
    ASSERT_EQ(
        run_in(dir, romswap, {"-q", "--check", "--save-map", "top.map", "-g", "512x36", "top.bit"}).status,
        0);
    // One stream of the same family and one of the other: both must get the same text, with no
    // complaint about the family.
    for (const char* other : {"other.bit", "ice40.bin"})
        expect_refused(dir, romswap, {"--map", "top.map", "-o", "out.bit", other, "new.bin"},
                       "romswap: " + std::string(other) +
                           " is not the design top.map was made from (its configuration differs outside the "
                           "ROM)\n");
}

// An ECP5 map's records are read in the family's terms: its port geometries
// and the lanes each has.
TEST(RomswapEcp5, AMapOutOfTheFamilysShapeIsRefused) {
    const temp_dir dir;
    dir.write("top.bit", read_bytes(ecp5_data("ecp5-rom512x36-25k/top.bit")));
    dir.write("new.bin", fill_image({512, 36}, 7));
    ASSERT_EQ(
        run_in(dir, romswap, {"-q", "--check", "--save-map", "top.map", "-g", "512x36", "top.bit"}).status,
        0);
    const bytes saved = dir.read("top.map");
    const std::string map(saved.begin(), saved.end());
    // Pins the record that the edits below search for. The lanes read LANE:DATABIT:FIRSTADDRESS:
    // 512 addresses are two slices of 256, so lane 1 is still data bit 0, from address 256, and
    // lane 2 begins data bit 1.
    ASSERT_NE(map.find("\nbram 1 image 0 ebr 3 mode 512x36 lanes 0:0:0 1:0:256 2:1:0 "), std::string::npos);
    // Changes the first occurrence in a copy of the good map, then passes it through sealed_map,
    // which has to come after the edit. If the text sought were absent, replace would throw, so a
    // case cannot pass on an unchanged map.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = map;
        text.replace(text.find(from), from.size(), to);
        return sealed_map(text);
    };
    // The first three records cannot be read as ECP5 records, so the error names the line: a mode
    // outside the six ports, a place given as bank and column, and lane 72 where the 72 lanes are
    // numbered 0 to 71. The last is well formed but names the wrong EBR, so it is refused only
    // against top.bit.
    for (const auto& [text, err] : std::vector<std::pair<std::string, std::string>>{
             {replaced("mode 512x36", "mode 2048x2"),
              "bad.map: line 10: mode 2048x2 is none of 16384x1, 8192x2, 4096x4, 2048x9, 1024x18, 512x36"},
             {replaced("ebr 3", "bank 0 column 3"),
              "bad.map: line 10: expected 'bram N image K ebr ID mode MODE lanes L:BIT:ADDRESS...'"},
             {replaced(" 0:0:0 ", " 72:0:0 "),
              "bad.map: line 10: lane '72:0:0' is not LANE:DATABIT:FIRSTADDRESS of this ROM"},
             {replaced("ebr 3", "ebr 4"),
              "romswap: top.bit is not the design bad.map was made from (its configuration differs outside "
              "the ROM)"},
         }) {
        SCOPED_TRACE(err);
        dir.write_text("bad.map", text);
        expect_refused(dir, romswap, {"--map", "bad.map", "-o", "out.bit", "top.bit", "new.bin"}, err + "\n");
    }
}

// Each line of a list written as its own run would write it.
TEST(RomswapEcp5, BatchWritesEachLineAsASingleRunWould) {
    const ecp5_pair pair = ecp5_pairs().at(6);
    ASSERT_EQ(pair.dir, "ecp5-tworoms-25k");
    const temp_dir dir;
    dir.write("top.bit", read_bytes(ecp5_data(pair.dir + "/top.bit")));
    const std::vector<std::string> images = write_new_images(dir, pair);
    // Fills with seeds found in no committed pair's rebuild here, so the second line's output has
    // to be checked against a run of its own.
    dir.write("a.bin", fill_image(pair.roms[0].geometry, 11));
    dir.write("b.bin", fill_image(pair.roms[1].geometry, 12));
    // A line gives the output's name and then one image for each ROM, in the order the ROMs are
    // given on the command line.
    dir.write_text("list", "one.bit " + images[0] + " " + images[1] + "\ntwo.bit a.bin b.bin\n");
    std::vector<std::string> args = patch_args(dir, pair);
    // Drops -o out.bit, since the list names the outputs.
    args.erase(args.begin(), args.begin() + 2);
    const run_result r = run_in(dir, romswap, joined({"-q", "--batch", "list"}, args));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(dir.read("one.bit") == read_bytes(ecp5_data(pair.dir + "/rebuilt.bit")));
    // Makes the arguments those of the second line. Each ROM has five entries ending in its file,
    // so the last entry is the second ROM's file and the sixth from the end is the first ROM's.
    args.end()[-6] = "a.bin";
    args.end()[-1] = "b.bin";
    ASSERT_EQ(run_in(dir, romswap, joined({"-q", "-o", "single.bit"}, args)).status, 0);
    EXPECT_TRUE(dir.read("two.bit") == dir.read("single.bit"));
    // The same list through the design's map.
    ASSERT_EQ(run_in(dir, romswap, joined({"-q", "--check", "--save-map", "top.map"}, args)).status, 0);
    // Other output names than before, so that the files of the first batch are still there to
    // compare with.
    dir.write_text("list", "one-map.bit " + images[0] + " " + images[1] + "\ntwo-map.bit a.bin b.bin\n");
    // With the map only TOP is named: the geometries and seeds of the first batch run are not
    // given again.
    EXPECT_EQ(run_in(dir, romswap, {"-q", "--batch", "list", "--map", "top.map", "top.bit"}).status, 0);
    EXPECT_TRUE(dir.read("one-map.bit") == dir.read("one.bit"));
    EXPECT_TRUE(dir.read("two-map.bit") == dir.read("two.bit"));
}

// A firmware-like 2048 x 32 image: instructions that share their bits, then
// zeros, so that its slices repeat and are zero; with twin_low, data bits
// 9-17 equal to bits 0-8, which makes two EBRs alike.
bytes firmware(bool twin_low) {
    // Zero to begin with. Only the first 600 words are filled below, so of the 8 slices of 256
    // addresses in each data bit the last 5 are all zero.
    bytes image(2048 * 4);
    uint32_t x = 7;
    for (uint32_t a = 0; a < 600; ++a) {
        x = xorshift32(x);
        // Every third word is the generator's value. The others differ only in bits 7-10: where
        // the low four bits of x are 5, the word is 0x13 | 5 << 7 = 0x293.
        uint32_t word = a % 3 == 0 ? x : 0x00000013u | (x & 0xF) << 7;  // an "addi" with a register
        // Clears bits 9-17 and copies bits 0-8 there: 0x293 becomes 0x12693, where both groups of
        // nine bits are 0x093. In 2048 x 9 ports these groups are two whole EBRs, which then hold
        // the same contents.
        if (twin_low) word = (word & ~(0x1FFu << 9)) | (word & 0x1FF) << 9;
        // Low byte first, four bytes to a word, as the program is to read the raw image.
        store_le32(&image[4 * a], word);
    }
    return image;
}

// Patched in from the fill, a firmware image is found again EBR by EBR with
// --from, and patching the fill back gives top.bit byte for byte.
TEST(RomswapEcp5, FromAnImageWhoseSlicesRepeatFindsItEbrByEbr) {
    const temp_dir dir;
    const bytes top = read_bytes(ecp5_data("ecp5-rom2048x32-85k/top.bit"));
    dir.write("top.bit", top);
    dir.write("fw.bin", firmware(false));
    // Seed 1 is the fill top.bit was built with, so writing it back must restore that file.
    dir.write("fill.bin", fill_image({2048, 32}, 1));
    ASSERT_EQ(run_in(dir, romswap, {"-q", "-o", "fw.bit", "top.bit", "fw.bin"}).status, 0);
    // No seed would find the ROM in fw.bit any more, so --from gives the image it now holds.
    const run_result r = run_in(dir, romswap, {"--from", "fw.bin", "-o", "back.bit", "fw.bit", "fill.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("ROM: 2048 x 32, as in fw.bin\nfound in 4 block RAMs, 1 copy\n")) << r.out;
    // A full round trip: a bit lost on the way in or put in the wrong EBR on the way back would
    // show here.
    EXPECT_TRUE(dir.read("back.bit") == top);
}

// The design yosys and nextpnr built from a firmware-like image: its patch
// with --from is the design they built from the next image.
TEST(RomswapEcp5, AFirmwareBuiltDesignsPatchIsItsRebuild) {
    const temp_dir dir;
    for (const char* file : {"top.bit", "from.hex", "new.hex"})
        dir.write(file, read_bytes(ecp5_data(std::string("ecp5-fw2048x32-25k/") + file)));
    // The old contents are an image and not a fill, so --from stands in for the seed. Both images
    // are .hex files here, not raw bytes.
    const run_result r = run_in(
        dir, romswap, {"-q", "-g", "2048x32", "--from", "from.hex", "-o", "out.bit", "top.bit", "new.hex"});
    EXPECT_EQ(r.status, 0) << r.err;
    const bytes rebuilt = read_bytes(ecp5_data("ecp5-fw2048x32-25k/rebuilt.bit"));
    EXPECT_TRUE(dir.read("out.bit") == rebuilt);
    // The pair is read as ecpunpack reads it, as the manifest's pairs are.
    const auto unpacked = unpacked_ebrs(ecp5_data("ecp5-fw2048x32-25k/rebuilt.bram"));
    const ecp5::bitstream stream = read_ok(rebuilt);
    // With equal counts, finding each block's id among the unpacked ones means that no EBR is left
    // over on either side.
    ASSERT_EQ(stream.ebrs.size(), unpacked.size());
    for (const ecp5::ebr_block& block : stream.ebrs) EXPECT_EQ(block.words, unpacked.at(block.id));
}

TEST(RomswapEcp5, FromAnImageThatMakesTwoEbrsAlikeIsRefused) {
    const temp_dir dir;
    dir.write("top.bit", read_bytes(ecp5_data("ecp5-rom2048x32-85k/top.bit")));
    dir.write("fw.bin", firmware(true));
    // This direction works even with twins, because the EBRs are found by the fill still in
    // top.bit. The contents become alike only in fw.bit.
    ASSERT_EQ(run_in(dir, romswap, {"-q", "-o", "fw.bit", "top.bit", "fw.bin"}).status, 0);
    // EBR 5 holds data bits 9-17 and EBR 6 bits 0-8 in this design, and the image makes them
    // equal, so each EBR matches both parts. The refusal must name both readings and not choose
    // one.
    expect_refused(
        dir, romswap, {"-g", "2048x32", "--from", "fw.bin", "-o", "back.bit", "fw.bit", "fw.bin"},
        "fw.bit: EBR 5 holds the ROM as data bits 0-8 at addresses 0-2047 in 2048 x 9 and as data "
        "bits 9-17 at addresses 0-2047 in 2048 x 9, and so does EBR 6: the image makes their "
        "contents equal, so which block RAM holds which part cannot be told; build the design from "
        "a fill and patch this image in\n");
}

// The reader's refusal of a damaged stream, as romswap words it: the file,
// what showed where, and what to do.
std::string damaged(const bytes& stream, const std::string& remedy) {
    auto read = ecp5::read_bitstream(stream);
    // Null if the stream was read after all. The text then says "read", which matches no refusal,
    // so a damage without effect fails its case.
    const auto* why = std::get_if<ecp5::refusal>(&read);
    return "top.bit: " + (why ? ecp5::refusal_text(*why) : std::string("read")) + "; " + remedy + "\n";
}

TEST(RomswapEcp5, RefusesWhatItCannotPatchAndWritesNothing) {
    // The two remedies tell a file that ends too early from one with wrong bytes. Each case below
    // states which of them applies.
    const std::string cut = "the file is cut short: copy or build it again";
    const std::string spoilt = "the file is damaged or not from ecppack: build it again";
    // A compressed 45k stream, and a plain 25k one written with --spimode.
    struct design {
        // The seed is passed to -s and also written after "0x" in an expected message, so it must
        // be a single decimal digit. slices is the ROM's width times its depth over 256: 8 x 8 =
        // 64 for 2048 x 8 and 8 x 16 = 128 for 4096 x 8.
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
        // Both ROMs are 8 bits wide: the first 4 of them are a fill of their own.
        const std::string depth = d.geometry.substr(0, d.geometry.find('x'));
        const std::string narrower = depth + "x4";
        const std::string narrower_words = depth + " x 4";
        // Returns a changed copy and leaves top as it is, so that the offsets read from it stay
        // right for each change.
        const auto with = [&](const std::function<void(bytes&)>& change) {
            bytes b = top;
            change(b);
            return b;
        };
        const bytes word = with([&](bytes& b) { b[ebr.data_offset + 100] ^= 0x04; });
        // Either opcode will do, since one of the two designs is compressed and the other plain.
        const auto frames = std::find_if(stream.commands.begin(), stream.commands.end(), [](const auto& c) {
            return c.op == 0x82 || c.op == 0xB8;  // LSC_PROG_INCR_RTI, LSC_PROG_INCR_CMP
        });
        ASSERT_NE(frames, stream.commands.end());
        // 4000 bytes past the command is well inside the frames, so a frame's own check value has
        // to catch the change.
        const bytes frame = with([&](bytes& b) { b[frames->offset + 4000] ^= 0x80; });
        const bytes in_ebr = with([&](bytes& b) { b.resize(ebr.data_offset + 9); });
        // A third of the way to the last EBR still falls among the frames, which take up most of
        // the stream.
        const bytes in_frames = with([&](bytes& b) { b.resize(ebr.offset / 3); });
        // Overwrites the opcode of the last command, so that everything before it is still read
        // without error.
        const bytes unknown = with([&](bytes& b) { b[stream.commands.back().offset] = 0x33; });
        const bytes check = with([&](bytes& b) { b[ebr.crc_offset + 1] ^= 0x01; });
        // The first six cases spoil the stream and expect the reader's own text with a remedy. The
        // other four keep top intact and go wrong through their arguments, so they fail only after
        // the stream has been read.
        for (const refusal_case& c : std::vector<refusal_case>{
                 {"an EBR word changed", word, {}, damaged(word, spoilt)},
                 {"a configuration frame changed", frame, {}, damaged(frame, spoilt)},
                 {"an EBR's check value changed", check, {}, damaged(check, spoilt)},
                 {"cut short in an EBR", in_ebr, {}, damaged(in_ebr, cut)},
                 {"cut short in the frames", in_frames, {}, damaged(in_frames, cut)},
                 {"a command ecppack never writes", unknown, {}, damaged(unknown, spoilt)},
                 {"--image",
                  top,
                  {"--image", "1"},
                  "top.bit: not a multi-image (warm boot) file, so no --image: leave it out\n"},
                 {"another seed's fill",
                  top,
                  {"-s", "77", "top.bit", "new.bin"},
                  "top.bit: no block RAM holds any of the ROM's " + d.slices +
                      " slices, in any port geometry (synthesis puts "
                      "small ROMs into logic instead of block RAM): check -g and -s, or --from; TOP must be "
                      "built "
                      "from the fill or image they name\n"},
                 {"a narrower fill of the same seed",
                  top,
                  {"--check", "-g", narrower, "-s", d.seed, "top.bit", "new.bin"},
                  "top.bit: the design's ROM is larger than " + narrower_words + ": block RAMs hold the " +
                      depth + " x 8 fill of seed 0x" + d.seed + ": give -g " + d.geometry +
                      " (or, if part of that is another ROM built from the same seed, give each ROM its own "
                      "seed and build the design again)\n"},
                 {"the bitstream as the new image",
                  top,
                  {"-s", d.seed, "top.bit", "top.bit"},
                  "top.bit: looks like an ECP5 bitstream (its preamble at byte 29), not a ROM image: are TOP "
                  "and ROM the other way round? (--format raw reads it as raw bytes all the same)\n"},
             }) {
            SCOPED_TRACE(c.name);
            // A new directory for each case, so that a file left by one cannot hide or cause a
            // failure in the next.
            const temp_dir work;
            work.write("top.bit", c.top);
            work.write("new.bin", bytes(2048, 0xA5));  // 2048 x 8 and 4096 x 8 alike
            // A case that gives its own -g gives it alone: two would be refused.
            std::vector<std::string> args{"-o", "out.bit"};
            if (std::find(c.args.begin(), c.args.end(), "-g") == c.args.end())
                args.insert(args.begin(), {"-g", d.geometry});
            // The case's own options go in before the default seed and files, which are added only
            // if the case names no top.bit.
            args.insert(args.end(), c.args.begin(), c.args.end());
            // Without files of its own, a case patches the design's ROM.
            if (std::find(c.args.begin(), c.args.end(), "top.bit") == c.args.end())
                args.insert(args.end(), {"-s", d.seed, "top.bit", "new.bin"});
            expect_refused(work, romswap, args, c.err);
        }
    }
}

// tests/data/multiboot-ecp5-25k: ecpmulti's file of the top.bit of
// ecp5-rom1000x18-25k and of ecp5-cpu-25k (at 0x90000), and the same of
// their rebuilt.bit. Each ROM is in one image; both are patched in one run.
std::vector<std::string> multiboot_args(const temp_dir& dir) {
    // Returns TOP and the ROMs without an output or mode, which the tests put in front with
    // joined. The intact top.bit is written here, so a test that wants a damaged one must write it
    // afterwards.
    dir.write("top.bit", read_bytes(ecp5_data("multiboot-ecp5-25k/top.bit")));
    dir.write("a.bin", fill_image({1000, 18}, 0x9E3779B9));
    dir.write("b.bin", fill_image({1024, 32}, 0x9E3779B9));
    // Each -g and -s belongs to the file after it. The seeds are the old fills', 1 and 3, while
    // a.bin and b.bin hold the rebuild's.
    return {"top.bit", "-g", "1000x18", "-s", "1", "a.bin", "-g", "1024x32", "-s", "3", "b.bin"};
}

TEST(RomswapEcp5, AMultibootFilesPatchIsItsRebuild) {
    const temp_dir dir;
    const std::vector<std::string> args = multiboot_args(dir);
    // No image is named: which of the two holds each ROM is found from the contents.
    const run_result r = run_in(dir, romswap, joined({"-o", "out.bit"}, args));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Both images have an EBR 3, so the lines need the image number to tell them apart. A 1024 x
    // 18 port takes two 9-bit words for each address, so the 1000 words lie in 2000 of the EBR's
    // 2048, and 1997 of those change. The three check values are those of the one EBR and the two.
    EXPECT_EQ(r.out,
              "ROM: 1000 x 18, the fill of seed 0x1\n"
              "found in 1 block RAM, 1 copy\n"
              "image 1 EBR 3: 1024 x 18, data bits 0-17 at addresses 0-999\n"
              "words changed: 1000 of 1000\n"
              "block RAM words changed: 1997 of 2048 (the 9-bit words that hold those words' bits)\n"
              "ROM: 1024 x 32, the fill of seed 0x3\n"
              "found in 2 block RAMs, 1 copy\n"
              "image 2 EBR 3: 1024 x 18, data bits 18-31 at addresses 0-1023 (56 of its 72 slices; the others "
              "stay)\n"
              "image 2 EBR 4: 1024 x 18, data bits 0-17 at addresses 0-1023\n"
              "words changed: 1024 of 1024\n"
              "block RAM words changed: 4060 of 4096 (the 9-bit words that hold those words' bits)\n"
              "CRC values rewritten: 3 (3 changed)\n"
              "wrote out.bit\n");
    EXPECT_TRUE(dir.read("out.bit") == read_bytes(ecp5_data("multiboot-ecp5-25k/rebuilt.bit")));
}

TEST(RomswapEcp5, RefusesADamagedMultibootFileAndWritesNothing) {
    const bytes top = read_bytes(ecp5_data("multiboot-ecp5-25k/top.bit"));
    auto read = ecp5::read_multiboot(top);
    // Checked first, as std::get on a refusal would throw.
    ASSERT_TRUE(std::holds_alternative<std::vector<ecp5::bitstream>>(read));
    const std::vector<ecp5::bitstream>& images = std::get<std::vector<ecp5::bitstream>>(read);
    ASSERT_EQ(images.size(), 2u);
    const ecp5::ebr_block& ebr = images[1].ebrs.back();
    bytes word = top;
    // One bit in the second image, with the first left whole, so that the refusal has to come from
    // reading past the first image.
    word[ebr.data_offset] ^= 0x80;
    auto damaged_read = ecp5::read_multiboot(word);
    const auto* why = std::get_if<ecp5::refusal>(&damaged_read);
    ASSERT_NE(why, nullptr);
    // The offset counts from the start of the file and not of the image, which is also why
    // ebr.data_offset can index the whole file above.
    EXPECT_EQ(why->offset, ebr.crc_offset);
    bytes between = top;
    // A zero byte 100 bytes past the end of the first image, where the gap before the second is
    // filled with FF.
    between[images[0].end + 100] = 0x00;
    const std::string multi = "a file of 2 images, ";
    // Local to this test and separate from the refusal_case used above: it holds the options that
    // go in front of the arguments of multiboot_args.
    struct refusal_case {
        const char* name;
        bytes file;
        std::vector<std::string> before;
        std::string err;
    };
    // The first two files are damaged. The last two are intact and are refused for an option that
    // does not suit a file of several images, so their messages begin with the number of images.
    for (const refusal_case& c : std::vector<refusal_case>{
             {"an EBR word of the second image changed",
              word,
              {"-o", "out.bit"},
              "top.bit: " + ecp5::refusal_text(*why) + "; the file is damaged or not from ecppack: build it again\n"},
             {"a byte between the images",
              between,
              {"-o", "out.bit"},
              "top.bit: neither FF padding nor an image's .bit at byte " + std::to_string(images[0].end + 100) +
                  "; the multiboot file is damaged or not from ecpmulti: build it again\n"},
             {"--image",
              top,
              {"--image", "1", "-o", "out.bit"},
              "top.bit: " + multi +
                  "which --image cannot choose among (it is for iCE40 warm boot files): leave it out, and "
                  "every image holding the ROM is patched\n"},
             {"--save-map",
              top,
              {"--check", "--save-map", "top.map"},
              "top.bit: " + multi +
                  "whose block RAMs a ROM map cannot tell apart: leave out --save-map and --map, and the ROMs "
                  "are found by their contents\n"},
         }) {
        SCOPED_TRACE(c.name);
        const temp_dir dir;
        const std::vector<std::string> args = multiboot_args(dir);
        // Must come after multiboot_args, which has just written the intact top.bit under the same
        // name. In the other order the damaged cases would run on a good file.
        dir.write("top.bit", c.file);
        expect_refused(dir, romswap, joined(c.before, args), c.err);
    }
}

}  // namespace
