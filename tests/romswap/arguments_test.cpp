// romswap's command line: which settings each ROM file takes, the getopt
// forms, and the refusals of an ambiguous one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arguments.h"

namespace {

// Holds both results of one command line, so a test can check the refusal text and the settings
// together. An empty reason means the line was accepted.
struct parsed {
    std::string reason;
    romswap_arguments args;
};

// Takes the words by value because it puts the program name in front and hands out writable
// pointers to them. For {"-q"} the parser sees a count of 2, with "romswap" at index 0.
parsed parse(std::vector<std::string> words) {
    words.insert(words.begin(), "romswap");
    std::vector<char*> argv;
    // The pointers are taken after the insert, which may move the strings, and through a
    // reference, since a pointer into a loop copy would dangle. The vector must not change again
    // before the parser returns.
    for (std::string& w : words) argv.push_back(w.data());
    parsed p;
    // The words die when this function returns, so nothing kept in p.args may point into them.
    p.reason = parse_arguments(static_cast<int>(argv.size()), argv.data(), p.args);
    return p;
}

// "file depth x width seed|from" for each ROM.
std::vector<std::string> roms_of(const romswap_arguments& args) {
    std::vector<std::string> out;
    // A ROM with a from file is printed without its seed, so a row that expects "from old.hex"
    // says nothing about the seed value.
    for (const rom_request& r : args.roms)
        out.push_back(r.file + " " + std::to_string(r.geometry.depth) + "x" + std::to_string(r.geometry.width) +
                      " " + (r.from.empty() ? "seed " + std::to_string(r.seed) : "from " + r.from));
    return out;
}

// The first operand is TOP and gives no ROM entry. Settings carry on from one ROM file to the next
// until an option replaces them, and options before TOP count as well.
TEST(RomswapArguments, EachRomFileTakesTheSettingsGivenLastBeforeIt) {
    // An empty command line gives the defaults: rom.bin, 2048x32, seed 1. Options after a single
    // ROM file still apply to it, as with fw.hex. With two files, "-g 4096x8 -s 2" between them
    // changes font.hex and leaves fw.hex at 1024x32 seed 1. A later -s also ends an earlier
    // --from, so b.bin gets seed 5.
    const struct {
        std::vector<std::string> words;
        std::vector<std::string> roms;
    } cases[] = {
        {{}, {"rom.bin 2048x32 seed 1"}},
        {{"top.bin", "fw.hex", "-g", "1024x32", "-s", "3"}, {"fw.hex 1024x32 seed 3"}},
        {{"-g", "1024x32", "-s", "1", "top.bin", "fw.hex", "-g", "4096x8", "-s", "2", "font.hex"},
         {"fw.hex 1024x32 seed 1", "font.hex 4096x8 seed 2"}},
        {{"-g4096x8", "-s2", "top.bin", "a.bin", "b.bin"}, {"a.bin 4096x8 seed 2", "b.bin 4096x8 seed 2"}},
        {{"top.bin", "--from=old.hex", "a.bin", "-s", "5", "b.bin"}, {"a.bin 2048x32 from old.hex", "b.bin 2048x32 seed 5"}},
        {{"top.bin", "--", "-odd.bin"}, {"-odd.bin 2048x32 seed 1"}},
    };
    for (const auto& c : cases) {
        const parsed p = parse(c.words);
        // EXPECT rather than ASSERT lets the remaining rows run after a failure. The word count
        // helps to tell which row failed.
        EXPECT_EQ(p.reason, "") << c.words.size();
        EXPECT_EQ(roms_of(p.args), c.roms);
    }
}

// Covers a value joined to a short option (-ofirst.bin) and a long option with its value after
// '='. The tables of the other tests also give values as separate words.
TEST(RomswapArguments, GetoptFormsAndGlobalOptions) {
    const parsed p = parse({"-ofirst.bin", "--image=por", "--format=ihex", "--base=0x80000000", "--big-endian",
                            "-q", "top.bin", "fw.ihx"});
    // Stops here on a refusal, because the settings of a refused line are not what this test is
    // about.
    ASSERT_EQ(p.reason, "");
    EXPECT_EQ(p.args.out, "first.bin");
    // The name "por" is turned into image number 0.
    EXPECT_EQ(p.args.image, 0);
    EXPECT_TRUE(p.args.quiet);
    ASSERT_EQ(p.args.roms.size(), 1u);
    EXPECT_EQ(p.args.roms[0].format, "ihex");
    // This address has bit 31 set, so it would turn negative if it passed through a signed 32-bit
    // integer.
    EXPECT_EQ(p.args.roms[0].base, 0x80000000u);
    EXPECT_TRUE(p.args.roms[0].big_endian);
}

// --base in decimal or 0x hex with digits of either case, up to 2^64 - 1.
TEST(RomswapArguments, BaseAddresses) {
    // The largest value appears in both notations. One more, 18446744073709551616, is among the
    // refusals, so the two tables together pin the limit from both sides.
    const std::pair<const char*, uint64_t> cases[]{
        {"0x1F", 0x1F}, {"0X1f", 0x1F}, {"0xaBcDeF", 0xABCDEF}, {"0", 0},
        {"0xFFFFFFFFFFFFFFFF", UINT64_MAX}, {"18446744073709551615", UINT64_MAX},
    };
    for (const auto& [text, base] : cases) {
        const parsed p = parse({"--base", text, "top.bin", "fw.elf"});
        // Must hold before roms[0] is read below, hence ASSERT.
        ASSERT_EQ(p.reason, "") << text;
        EXPECT_EQ(p.args.roms[0].base, base) << text;
    }
}

// With --extract the operands after TOP go through the same list as ROM files to patch in, so they
// show the default geometry and seed even though a map is named.
TEST(RomswapArguments, TheMapOptions) {
    parsed p = parse({"--map", "top.map", "--extract", "rebuilt.bin", "fw.hex", "font.bin"});
    ASSERT_EQ(p.reason, "");
    EXPECT_EQ(p.args.map, "top.map");
    EXPECT_TRUE(p.args.extract);
    EXPECT_EQ(roms_of(p.args), (std::vector<std::string>{"fw.hex 2048x32 seed 1", "font.bin 2048x32 seed 1"}));
    // Assigning a whole new result drops every setting of the previous command line, so the checks
    // that follow see this one alone.
    p = parse({"--map=top.map", "--verify", "rebuilt.bin", "fw.hex"});
    ASSERT_EQ(p.reason, "");
    EXPECT_TRUE(p.args.verify);
    p = parse({"--check", "--save-map=top.map", "-g", "1024x32", "top.bin"});
    ASSERT_EQ(p.reason, "");
    EXPECT_EQ(p.args.save_map, "top.map");
    // A geometry given without a ROM file does not count as naming a ROM: top.bin is the sole
    // operand here.
    EXPECT_FALSE(p.args.rom_named);
}

// The operands after TOP declare ROMs and follow the same carry-over rule: -s 2 comes after font,
// which therefore keeps seed 1, while fw gets 1024x32 and seed 2.
TEST(RomswapArguments, TheBatchTakesTopAndTheRomDeclarations) {
    const parsed p =
        parse({"--batch", "list.txt", "top.bin", "-g", "4096x8", "font", "-g", "1024x32", "-s", "2", "fw"});
    ASSERT_EQ(p.reason, "");
    EXPECT_EQ(p.args.batch, "list.txt");
    EXPECT_EQ(roms_of(p.args), (std::vector<std::string>{"font 4096x8 seed 1", "fw 1024x32 seed 2"}));
    // A lone dash is kept as the value, and --map may accompany --batch.
    EXPECT_EQ(parse({"--batch=-", "--map", "top.map", "top.bin"}).args.batch, "-");
}

TEST(RomswapArguments, Refusals) {
    // Most rows are cut down to the words that cause the refusal, often without TOP. Where several
    // ROM files are given, a conflict is named for the file it affects: "-s 2 --from x" stands
    // after a.bin, so the text names b.bin.
    const struct {
        std::vector<std::string> words;
        const char* reason;
    } cases[] = {
        {{"-s", "1", "--from", "x.hex"}, "-s and --from both name what TOP was built from; give one"},
        {{"top.bin", "a.bin", "-s", "2", "--from", "x", "b.bin"},
         "-s and --from both name what TOP was built from for b.bin; give one"},
        {{"top.bin", "a.bin", "b.bin", "-q"},
         "-q after the last ROM file b.bin: with several ROM files, each option goes before the files it applies to"},
        {{"-o", ""}, "-o needs a file name, not an empty one"},
        {{"--from="}, "--from needs a file name, not an empty one"},
        {{"--check=yes"}, "--check takes no value"},
        {{"-qx"}, "unknown option -qx (romswap -h for usage)"},
        {{"--format", "bin"}, "--format needs raw, readmemh, readmemb, ihex, srec or elf, not bin"},
        {{"--base", "0x"}, "--base '0x': not a byte address (decimal or 0x hex)"},
        {{"--base", "0x1G"}, "--base '0x1G': not a byte address (decimal or 0x hex)"},
        {{"--base", "1f"}, "--base '1f': not a byte address (decimal or 0x hex)"},
        {{"--base", "18446744073709551616"}, "--base '18446744073709551616': not a byte address (decimal or 0x hex)"},
        {{"--map", "m", "--extract", "--verify"}, "--extract and --verify: give one"},
        {{"--extract", "top.bin", "x.bin"}, "--extract needs --map MAP, which says where each ROM lies"},
        {{"--map", "m", "--verify", "--check"}, "--verify and --check: give one"},
        {{"--map", "m", "--extract", "--save-map", "n"}, "--save-map goes with a patch or --check, not --extract"},
        {{"--map", "m", "-g", "1024x32"}, "-g with --map: MAP gives each ROM's geometry and place"},
        {{"--map", "m", "top.bin", "a.bin", "--from", "x.hex", "b.bin"},
         "--from with --map: MAP gives each ROM's geometry and place"},
        {{"--map", "m", "--image", "1"}, "--image with --map: MAP names the images"},
        {{"--save-map="}, "--save-map needs a file name, not an empty one"},
        {{"--map"}, "--map needs a file name"},
        {{"--batch="}, "--batch needs a file name, not an empty one"},
        {{"--batch", "list", "-o", "x.bin"}, "-o with --batch: LIST names each output"},
        {{"--batch", "list", "--check"}, "--batch goes with a patch, not --check"},
        {{"--batch", "list", "--save-map", "m"}, "--batch goes with a patch, not --save-map"},
        {{"--batch", "list", "--map", "m", "--verify"}, "--batch goes with a patch, not --verify"},
    };
    // The whole text is compared, so rewording a message in the parser means changing its row
    // here. A failure prints both texts, which identifies the row.
    for (const auto& c : cases) EXPECT_EQ(parse(c.words).reason, c.reason);
}

}  // namespace
