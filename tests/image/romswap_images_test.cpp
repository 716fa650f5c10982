// Image files end to end through romswap, on the committed example pairs:
// each file that yosys reads otherwise than it plainly says, or that is not
// what its name claims, refused with its exact message, exit status 1 and
// nothing written; each tricky file romswap accepts patched exactly as the
// raw image of the words yosys reads; firmware as binutils leaves it (ELF,
// Intel HEX, S-records at 0x80000000) patched as the raw image.
#include <gtest/gtest.h>

#include <algorithm>

#include "pattern.h"
#include "harness.h"
#include "image-file.h"

namespace {

const std::string romswap = program_path("romswap");

std::string text_of(const bytes& content) { return {content.begin(), content.end()}; }

// The words of a raw 32-bit image as $readmemh words, eight digits each.
std::vector<std::string> hex_words(const bytes& image) {
    std::vector<std::string> words;
    char word[16];
    for (std::size_t at = 0; at + 4 <= image.size(); at += 4) {
        std::snprintf(word, sizeof word, "%02x%02x%02x%02x", image[at + 3], image[at + 2], image[at + 1], image[at]);
        words.emplace_back(word);
    }
    return words;
}

struct refusal {
    const char* what;
    std::string file;     // the ROM image's name
    std::string content;  // its bytes
    std::string err;      // romswap's standard error, whole
    std::vector<std::string> options{};
};

// Runs romswap on the up5k 2048 x 32 pair (or the 1024 x 32 one for `-g
// 1024x32`) with the image, and expects the refusal.
void expect_refused(const refusal& c) {
    SCOPED_TRACE(c.what);
    const temp_dir dir;
    const bool small = std::find(c.options.begin(), c.options.end(), "1024x32") != c.options.end();
    dir.write("top.bin", read_file(data_path(small ? "rom1024x32-up5k/top.bin" : "rom2048-up5k/top.bin")));
    dir.write_text(c.file, c.content);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"top.bin", c.file});
    expect_refused(dir, romswap, args, c.err);
    EXPECT_FALSE(dir.exists("new.bin"));
}

TEST(RomswapImages, RefusesWhereYosysReadsTheFileOtherwise) {
    const std::vector<std::string> words = hex_words(fill_image({1024, 32}, 0x9E3779B9));
    std::string halves = "@200\n";
    for (std::size_t a = 512; a < 1024; ++a) halves += words[a] + "\n";
    halves += "@0\n";
    for (std::size_t a = 0; a < 512; ++a) halves += words[a] + "\n";
    const std::vector<refusal> cases{
        {"the upper half, then the lower: yosys stops at the last word", "fw.hex", halves,
         "fw.hex: line 514: yosys stops reading before '@0': it stops once it has written the ROM's last word "
         "(word 1023, line 513)\n",
         {"-g", "1024x32"}},
        {"@7 1 @0 2", "fw.hex", "@7ff 1 @0 2\n",
         "fw.hex: line 1: yosys stops reading before '@0': it stops once it has written the ROM's last word "
         "(word 2047, line 1)\n"},
        {"'//' inside a word", "fw.hex", "1// first word\n",
         "fw.hex: line 1: '1//': yosys reads '//' as a comment only where a word starts; here it is part of the "
         "word\n"},
        {"'/*/'", "fw.mem", "1\n/*/ 2 */\n",
         "fw.mem: line 2: '/*/': yosys ends the comment right there, taking its '*/' as the close\n"},
        {"'//*'", "fw.txt", "//* words\n1\n*/\n",
         "fw.txt: line 1: '/*' inside a '//' comment: yosys opens a block comment there, which runs on past the "
         "end of the line\n"},
        {"a vertical tab", "fw.hex", "1\v2\n",
         "fw.hex: line 1: '1\\x0b2': yosys takes a vertical tab as part of the word, not as white space\n"},
        {"a form feed", "fw.hex", "1\n\f\n",
         "fw.hex: line 2: '\\x0c': yosys takes a form feed as part of the word, not as white space\n"},
    };
    for (const refusal& c : cases) expect_refused(c);
}

TEST(RomswapImages, RefusesAnIntelHexFileCutShortOrJoined) {
    const std::vector<refusal> cases{
        {"no end-of-file record", "fw.ihx", ":0400000001020304F2\n",
         "fw.ihx: no end-of-file record (:00000001FF): the file was cut short\n"},
        {"records after the end-of-file record", "fw.hex",
         ":0400000001020304F2\n:00000001FF\n\n:0400100001020304E2\n:00000001FF\n",
         "fw.hex: line 4: a record after the end-of-file record of line 2 (two files joined?)\n"},
    };
    for (const refusal& c : cases) expect_refused(c);
}

TEST(RomswapImages, ReadsContentBeforeNames) {
    const bytes elf = read_file(data_path("../image/firmware/fw.elf"));
    const bytes srec = read_file(data_path("../image/firmware/fw.srec"));
    const std::string above =
        "all the data lies above the ROM's 8192 bytes at 0x0 to 0x1fff: the lowest byte address is 0x80000000 (";
    const std::vector<refusal> cases{
        {"an ELF file named .bin", "fw.bin", text_of(elf), "fw.bin: " + above + "section .text); --base 0x80000000 makes it word 0\n"},
        {"S-records named .vh", "fw.vh", text_of(srec), "fw.vh: " + above + "line 2); --base 0x80000000 makes it word 0\n"},
        {"$readmemh text named .bin", "fw.bin", "00000001\n00000002\n",
         "fw.bin: looks like text, not raw bytes: --format readmemh (or readmemb) reads it, --format raw reads it "
         "as raw bytes\n"},
        {"$readmemh text named .dat", "fw.dat", "// rom\n@0 1\n",
         "fw.dat: looks like text, not raw bytes: --format readmemh (or readmemb) reads it, --format raw reads it "
         "as raw bytes\n"},
        {"Intel HEX named .init", "fw.init", ":0400000001020304F2\n:00000001FF\n",
         "fw.init: looks like Intel HEX, not raw bytes: --format ihex reads it, --format raw reads it as raw bytes\n"},
        {"an empty file", "fw.bin", "", "fw.bin: empty: a raw image holds at least one word\n"},
        {"not a whole number of words", "fw.bin", std::string("\x01\x02\x03\x04\x05\x06", 6),
         "fw.bin: 6 bytes, not a whole number of 4-byte words (the last word has 2)\n"},
        {"the bitstream as the ROM image", "rom.bin", text_of(read_file(data_path("rom2048-up5k/top.bin"))),
         "rom.bin: looks like an iCE40 configuration stream (its synchronisation word at byte 4), not a ROM image: "
         "are TOP and ROM the other way round? (--format raw reads it as raw bytes all the same)\n"},
        {"$readmemb text named .hex", "fw.hex", std::string(32, '0') + "\n" + std::string(31, '0') + "1\n",
         "fw.hex: looks like $readmemb text (every word binary digits, more of them than a hex word of 32 bits "
         "has): --format readmemb reads it, --format readmemh reads it as hex\n"},
    };
    for (const refusal& c : cases) expect_refused(c);
}

// Files with every construct yosys and the plain reading agree on, patched
// as the raw image of the words yosys reads from them (the rebuild's image).
TEST(RomswapImages, PatchesTrickyFilesAsTheRawImageOfYosysWords) {
    const bytes sample = sample_rom_image();
    const std::vector<std::string> words = hex_words(sample);
    std::string tricky = "// firmware\r\n/* words 1024 on,\n   first */ @400\n";
    for (std::size_t a = 1024; a < 2047; ++a) {
        std::string w = words[a];
        if (a % 5 == 0) w.insert(4, "_");
        if (a % 7 == 0) std::transform(w.begin(), w.end(), w.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
        tricky += w + (a % 3 == 0 ? "/**/" : a % 3 == 1 ? "\t// */ comment\n" : "\r\n");
    }
    tricky += "@1 ffffffff\n@0\n";  // word 1 given twice: the later one counts
    for (std::size_t a = 0; a < 1024; ++a) tricky += (a % 16 == 0 ? "0000" : "") + words[a] + (a % 8 == 7 ? "\n" : " ");
    tricky += "@7FF " + words[2047] + " // the last word: yosys stops here\n/* a comment after it */\n";
    const temp_dir dir;
    dir.write("top.bin", read_file(data_path("rom2048-up5k/top.bin")));
    dir.write_text("fw.hex", tricky);
    const run_result r = run_in(dir, romswap, {"-q", "top.bin", "fw.hex"});
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(dir.read("new.bin") == read_file(data_path("rom2048-up5k/rebuilt.bin")));
}

// Runs romswap on the 2048 x 32 up5k pair with the ROM file and options,
// and expects rebuilt.bin: the patch with the raw sample image.
void expect_rebuilt(const std::string& name, const bytes& content, std::vector<std::string> options) {
    SCOPED_TRACE(name);
    const temp_dir dir;
    dir.write("top.bin", read_file(data_path("rom2048-up5k/top.bin")));
    dir.write(name, content);
    options.insert(options.end(), {"-q", "top.bin", name});
    const run_result r = run_in(dir, romswap, options);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(dir.read("new.bin") == read_file(data_path("rom2048-up5k/rebuilt.bin")));
}

// objcopy's and ld's files of the sample image at 0x80000000 (tests/image/firmware/make.sh).
TEST(RomswapImages, PatchesFirmwareAtItsAddressWithBase) {
    for (const char* file : {"fw.elf", "fw64.elf", "fw.ihex", "fw.srec"})
        expect_rebuilt(file, read_file(data_path(std::string("../image/firmware/") + file)), {"--base", "0x80000000"});
    // Named as nothing in particular, ELF and S-records by their content.
    expect_rebuilt("fw.bin", read_file(data_path("../image/firmware/fw.elf")), {"--base", "0x80000000"});
    expect_rebuilt("fw.vh", read_file(data_path("../image/firmware/fw.srec")), {"--base", "2147483648"});
    expect_rebuilt("fw.hex", read_file(data_path("../image/firmware/fw.ihex")), {"--format", "ihex", "--base", "0x80000000"});
}

// A plain link (ld -Ttext 0x80000000) puts the ELF and program headers in a
// PT_LOAD below the code; srec_cat ends its S-records with a count and no
// end record. Each reads as objcopy -O binary and srec_cat read them.
TEST(RomswapImages, PatchesFirmwareFromAPlainLinkAndFromSrecCat) {
    for (const char* file : {"fw-plain-rv32.elf", "fw-plain-x86.elf", "fw-cat.srec"})
        expect_rebuilt(file, read_file(data_path(std::string("../image/firmware/") + file)), {"--base", "0x80000000"});
}

TEST(RomswapImages, ReadsWordsMostSignificantByteFirst) {
    bytes swapped = sample_rom_image();
    for (std::size_t at = 0; at < swapped.size(); at += 4) std::reverse(swapped.begin() + at, swapped.begin() + at + 4);
    expect_rebuilt("fw.bin", swapped, {"--big-endian"});
    const rom_geometry g{2048, 32};
    const image_settings big{std::nullopt, 0x20000000, true};
    expect_rebuilt("fw.ihx", write_image(image_format::intel_hex, sample_rom_image(), g, big),
                   {"--big-endian", "--base", "0x20000000"});
    expect_rebuilt("fw.elf", write_image(image_format::elf, sample_rom_image(), g, big),
                   {"--base", "0x20000000", "--big-endian"});
}

TEST(RomswapImages, ReadsEachFormatItIsTold) {
    const bytes sample = sample_rom_image();
    const rom_geometry g{2048, 32};
    expect_rebuilt("fw.txt", write_image(image_format::readmemb, sample, g), {"--format", "readmemb"});
    expect_rebuilt("fw.dat", write_image(image_format::readmemh, sample, g), {"--format", "readmemh"});
    expect_rebuilt("fw.hex", sample, {"--format", "raw"});
    expect_rebuilt("fw", write_image(image_format::srec, sample, g), {"--format=srec"});
}

TEST(RomswapImages, RefusesDataOutsideTheRom) {
    const std::string elf = text_of(read_file(data_path("../image/firmware/fw.elf")));
    const std::vector<refusal> cases{
        {"a 1024-word ROM: the second half beyond it", "fw.elf", elf,
         "fw.elf: section .text: byte address 0x80001000: word 1024 is beyond the ROM's 1024 words (more words than "
         "the ROM has): check -g\n",
         {"-g", "1024x32", "--base", "0x80000000"}},
        {"a base above the data", "fw.elf", elf,
         "fw.elf: section .text: byte address 0x80000000 is below the ROM's 8192 bytes at 0x80000004 to 0x80002003 "
         "(--base 0x80000004 is word 0)\n",
         {"--base", "0x80000004"}},
        {"no base", "fw.srec", text_of(read_file(data_path("../image/firmware/fw.srec"))),
         "fw.srec: all the data lies above the ROM's 8192 bytes at 0x0 to 0x1fff: the lowest byte address is "
         "0x80000000 (line 2); --base 0x80000000 makes it word 0\n"},
    };
    for (const refusal& c : cases) expect_refused(c);
}

// --extract writes an addressed format only where it can give every byte's
// address: Intel HEX and S-records to 0xffffffff (the narrowest S-record
// type that holds the last byte), ELF to 0xffffffffffffffff. Past that it
// refuses with nothing written; up to it the file reads back as the image.
TEST(RomswapImages, ExtractsOnlyWhatTheFormatCanAddress) {
    const temp_dir dir;
    dir.write("top.bin", read_file(data_path("rom2048-up5k/top.bin")));
    dir.write("rebuilt.bin", read_file(data_path("rom2048-up5k/rebuilt.bin")));
    const run_result map = run_in(dir, romswap, {"-q", "--check", "--save-map", "top.map", "top.bin"});
    ASSERT_EQ(map.status, 0) << map.err;
    const std::string hex_limit = "0xffffffff, the highest byte address Intel HEX gives (32 bits)";
    const std::string srec_limit = "0xffffffff, the highest byte address S-records give (32 bits, S3)";
    const std::string elf_limit = "0xffffffffffffffff, the highest byte address ELF gives (64 bits)";
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused{
        {{"--base", "0x100000000", "x.ihx"}, "x.ihx: --base 0x100000000: the ROM's 8192 bytes run past " + hex_limit},
        {{"--base", "0xffffe001", "x.ihx"}, "x.ihx: --base 0xffffe001: the ROM's 8192 bytes run past " + hex_limit},
        {{"--base", "0xfffff800", "x.srec"}, "x.srec: --base 0xfffff800: the ROM's 8192 bytes run past " + srec_limit},
        {{"--format", "srec", "--base", "0x100000000", "x.bin"},
         "x.bin: --base 0x100000000: the ROM's 8192 bytes run past " + srec_limit},
        {{"--base", "0xffffffffffffe001", "x.elf"},
         "x.elf: --base 0xffffffffffffe001: the ROM's 8192 bytes run past " + elf_limit},
    };
    for (const auto& [files, err] : refused) {
        std::vector<std::string> args{"--map", "top.map", "--extract", "rebuilt.bin"};
        args.insert(args.end(), files.begin(), files.end());
        expect_refused(dir, romswap, args, err + "\n");
    }
    // The last byte at the highest address: each file reads back as the image.
    const std::vector<std::pair<std::string, std::string>> fits{
        {"0xe000", "S1"}, {"0xffe000", "S2"}, {"0xffffe000", "S3"}, {"0x100000000", ""}, {"0xffffffffffffe000", ""}};
    for (const auto& [base, record] : fits) {
        for (const std::string file : {"x.ihx", "x.srec", "x.elf"}) {
            if (record.empty() && file != "x.elf") continue;
            SCOPED_TRACE(file + " at " + base);
            const run_result extracted = run_in(dir, romswap, {"-q", "--map", "top.map", "--extract", "--base", base, "rebuilt.bin", file});
            ASSERT_EQ(extracted.status, 0) << extracted.err;
            if (file == "x.srec") {
                const std::string text = text_of(dir.read(file));
                EXPECT_EQ(text.substr(text.find('\n') + 1, 2), record);
            }
            const run_result back = run_in(dir, romswap, {"-q", "--base", base, "-o", "back.bin", "top.bin", file});
            ASSERT_EQ(back.status, 0) << back.err;
            EXPECT_TRUE(dir.read("back.bin") == dir.read("rebuilt.bin"));
        }
    }
}

// A short image is zero-padded, as before, and the report says so; the patch
// is the one with the raw image of those words.
TEST(RomswapImages, ReportsAShortImage) {
    const bytes sample = sample_rom_image();
    const bytes first(sample.begin(), sample.begin() + 600 * 4);
    std::string text;
    for (const std::string& word : hex_words(first)) text += word + "\n";
    bytes padded = first;
    padded.resize(sample.size());
    const temp_dir dir;
    dir.write("top.bin", read_file(data_path("rom2048-up5k/top.bin")));
    dir.write_text("fw.hex", text);
    dir.write("fw.bin", first);
    dir.write("padded.bin", padded);
    const run_result r = run_in(dir, romswap, {"-o", "hex.bin", "top.bin", "fw.hex"});
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\nfw.hex: 600 of 2048 words, the rest zero\nCRC values rewritten: 1 (1 changed)\nwrote hex.bin\n"),
              std::string::npos)
        << r.out;
    const run_result raw = run_in(dir, romswap, {"-o", "raw.bin", "top.bin", "fw.bin"});
    EXPECT_NE(raw.out.find("\nfw.bin: 600 of 2048 words, the rest zero\n"), std::string::npos) << raw.out;
    const run_result whole = run_in(dir, romswap, {"-o", "padded-out.bin", "top.bin", "padded.bin"});
    EXPECT_EQ(whole.out.find("the rest zero"), std::string::npos) << whole.out;
    EXPECT_TRUE(dir.read("hex.bin") == dir.read("padded-out.bin"));
    EXPECT_TRUE(dir.read("raw.bin") == dir.read("padded-out.bin"));
    const run_result quiet = run_in(dir, romswap, {"-q", "-o", "quiet.bin", "top.bin", "fw.hex"});
    EXPECT_EQ(quiet.out, "");
}

}  // namespace

// A message ROM: ASCII text in a raw file is read as the ROM's bytes, with a
// line saying so (text that $readmemh or Intel HEX reads is refused above);
// its bit 7, 0 in every byte, is named with what that means for a rebuild,
// and the check the report gives for it passes on the patch.
TEST(RomswapImages, ReadsTextAsRawBytesAndNamesABitOfOneValue) {
    std::string message;
    while (message.size() < 8192) message += "Hello, world! The quick brown fox jumps over the lazy dog.\n";
    message.resize(8192);
    const temp_dir dir;
    dir.write("top.bin", read_file(data_path("rom8192x8-up5k/top.bin")));
    dir.write_text("msg.bin", message);
    const run_result r = run_in(dir, romswap, {"-g", "8192x8", "--save-map", "top.map", "top.bin", "msg.bin"});
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    const std::string constant =
        "msg.bin: data bit 7 is 0 in every word: a rebuild from this image ties it to a constant (yosys folds "
        "such a bit into logic), so the rebuilt bitstream differs from this patch, though the design reads the "
        "same words; check the patch with --map MAP --verify (MAP from --save-map), not against a rebuild\n";
    EXPECT_NE(r.out.find("\nmsg.bin: text, read as raw bytes (it is neither $readmemh, $readmemb nor Intel "
                         "HEX)\n" +
                         constant + "CRC values rewritten"),
              std::string::npos)
        << r.out;
    // --format raw: the same bytes, and nothing said of the text.
    const run_result raw =
        run_in(dir, romswap, {"-g", "8192x8", "--format", "raw", "-o", "raw.bin", "top.bin", "msg.bin"});
    EXPECT_EQ(raw.status, 0);
    EXPECT_EQ(raw.out.find("text, read as raw bytes"), std::string::npos) << raw.out;
    EXPECT_NE(raw.out.find(constant), std::string::npos) << raw.out;
    EXPECT_TRUE(dir.read("raw.bin") == dir.read("new.bin"));
    const run_result verified = run_in(dir, romswap, {"--map", "top.map", "--verify", "new.bin", "msg.bin"});
    EXPECT_EQ(verified.err, "");
    EXPECT_EQ(verified.status, 0);

    // A bit the design was built with at that value too is no news: the
    // rebuild from such an image is the patch (tests/data/fw-const-hx1k).
    dir.write("const.bin", read_file(data_path("fw-const-hx1k/top.bin")));
    dir.write("from.hex", read_file(data_path("fw-const-hx1k/from.hex")));
    dir.write("new.hex", read_file(data_path("fw-const-hx1k/new.hex")));
    const run_result same =
        run_in(dir, romswap, {"-g", "1024x16", "--from", "from.hex", "-o", "c.bin", "const.bin", "new.hex"});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out.find("in every word"), std::string::npos) << same.out;
    EXPECT_TRUE(dir.read("c.bin") == read_file(data_path("fw-const-hx1k/rebuilt.bin")));
}

// A --base that reaches a raw file (carried on from an Intel HEX file's
// settings, or given for a file named as raw) is said to do nothing for it;
// the patch is the one without it.
TEST(RomswapImages, SaysWhereBaseDoesNothing) {
    const temp_dir dir;
    dir.write("top.bin", read_file(data_path("rom2048-up5k/top.bin")));
    dir.write("fw.bin", sample_rom_image());
    const run_result r = run_in(dir, romswap, {"--base", "0x100", "top.bin", "fw.bin"});
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\nfw.bin: read as raw bytes, which carry no addresses: --base does nothing for it\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(dir.read("new.bin") == read_file(data_path("rom2048-up5k/rebuilt.bin")));
}
