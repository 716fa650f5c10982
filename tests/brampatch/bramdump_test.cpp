// bramdump end to end on small hand-made configuration streams: block
// announcements and BRAM dumps, CRC check lines, blocks too large to hold,
// and the runs that cannot read "top.bin".
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "harness.h"

namespace {

// Stream bytes as pairs of hex digits; blanks between them only help the eye,
// so pieces of a stream can be joined as adjacent string literals.
bytes from_hex(const std::string& text) {
    bytes b;
    std::string digits;
    for (char c : text) {
        if (c == ' ') continue;
        digits += c;
        if (digits.size() == 2) {
            b.push_back(static_cast<uint8_t>(std::stoul(digits, nullptr, 16)));
            digits.clear();
        }
    }
    if (!digits.empty()) throw std::invalid_argument("odd number of hex digits");
    return b;
}

bytes operator+(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct dump_case {
    const char* name;
    bytes top;
    std::string out;
    std::string err = "";  // a stream that stops short of its wakeup command says so, with status 1
};

const std::string ends_early = "top.bin ends before the wakeup command\n";

void expect_dump(const dump_case& c) {
    SCOPED_TRACE(c.name);
    const temp_dir dir;
    dir.write("top.bin", c.top);
    const run_result r = run_in(dir, program_path("bramdump"));
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
}

// Junk, a partial synchronisation word, then the real one.
const bytes header = from_hex("ff 00 7e 7e aa 99 7e");

TEST(Bramdump, DumpsEveryBramBlock) {
    const std::vector<dump_case> cases{
        {"no synchronisation word: nothing to report", from_hex("ff 00 7e aa 99 00 11 02 00 00"), "",
         ends_early},
        {"a block of height 0 dumps no rows and its trailer follows at once",
         header + from_hex("62 00 9f  72 00 00  01 03  00 01  01 06"),
         "BRAM data (bank 0): 160 x 0 @ 0x00000000; 0 bits = 0 bytes\n"
         "try 1:\n"
         "expected 0x0000 after BRAM data, got 00 01\n"},
        // A CRAM block is read and not shown; the second BRAM block, at a
        // non-zero offset, is labelled from where the first one ended;
        // nothing after wakeup is read.
        {"two blocks of a bank continue each other's addresses",
         header + from_hex("61 0f  71 01  01 01  c3 5a  00 00"
                           "11 02  71 10  01 03"
                           "41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50"
                           "51 52 53 54 55 56 57 58 59 5a 5b 5c 5d 5e 5f 60  00 00"
                           "82 00 10  01 03"
                           "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f"
                           "61 62 63 64 65 66 67 68 69 6a 6b 6c 6d 6e 6f 70  00 00"
                           "01 06  00 00"),
         "CRAM data (bank 0): 16 x 1 @ 0x00000000; 16 bits = 2 bytes\n"
         "BRAM data (bank 2): 16 x 16 @ 0x00000000; 256 bits = 32 bytes\n"
         "try 1:\n"
         "00000000 41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50  |ABCDEFGHIJKLMNOP|\n"
         "00000010 51 52 53 54 55 56 57 58  59 5a 5b 5c 5d 5e 5f 60  |QRSTUVWXYZ[\\]^_`|\n"
         "BRAM data (bank 2): 16 x 16 @ 0x00000010; 256 bits = 32 bytes\n"
         "try 1:\n"
         "00000020 00 01 02 03 04 05 06 07  08 09 0a 0b 0c 0d 0e 0f  |................|\n"
         "00000030 61 62 63 64 65 66 67 68  69 6a 6b 6c 6d 6e 6f 70  |abcdefghijklmnop|\n"},
        {"an odd-sized block is read to its last byte and no further",
         header + from_hex("61 07  71 03  01 03  41 42 43  00 00  51 01  01 06"),
         "BRAM data (bank 0): 8 x 3 @ 0x00000000; 24 bits = 3 bytes\n"
         "try 1:\n"
         "00000000 41 42 43                                          |ABC|\n"},
        {"a stream that ends inside a block dumps only the bytes there",
         header + from_hex("61 0f  71 02  01 03  41 42"),
         "BRAM data (bank 0): 16 x 2 @ 0x00000000; 32 bits = 4 bytes\n"
         "try 1:\n"
         "00000000 41 42                                             |AB|\n"
         "expected 0x0000 after BRAM data, got ff ff\n",
         ends_early},
        {"16 bytes announcing a 16 MiB block dump nothing of it",
         from_hex("ff 00 00 ff 7e aa 99 7e 62 0f ff 72 80 00 01 03"),
         "BRAM data (bank 0): 4096 x 32768 @ 0x00000000; 134217728 bits = 16777216 bytes\n"
         "try 1:\n"
         "expected 0x0000 after BRAM data, got ff ff\n",
         ends_early},
        {"unrecognised commands and values are reported and the walk goes on",
         header + from_hex("00  02 00 07  33 01 02 03  51 03  91 02  51 02  96 ff ff 00 00 01 23  01 06"),
         "unrecognized command 0x00 0x00\n"
         "unrecognized command 0x00 0x07\n"
         "unrecognized command: 03\n"
         "unknown frequency range payload: 03\n"
         "unrecognized feature flags: 02\n"
         "unrecognized feature flags: 123\n"},
    };
    for (const dump_case& c : cases) expect_dump(c);
}

TEST(Bramdump, PrintsTheRegisterBesideTheStoredCheckValue) {
    // The register runs from the byte after the reset command up to and
    // including the stored check bytes, so a correct stream shows 0000.
    const std::vector<dump_case> cases{
        {"a correct check value", header + from_hex("01 05  51 01  92 00 20  22 b8 44  01 06"),
         "crc check (0000 == b844)\n"},
        {"a wrong check value", header + from_hex("01 05  51 01  92 00 20  22 b8 45  01 06"),
         "crc check (1021 == b845)\n"},
        {"three stored bytes print whole", header + from_hex("01 05  51 01  92 00 20  23 5a aa 5d  01 06"),
         "crc check (0000 == 5aaa5d)\n"},
        {"a stored byte missing at end of input shows as ff", header + from_hex("01 05  51 01  22 ab"),
         "crc check (d47a == abff)\n", ends_early},
        {"before any reset the register runs from 0 at the start of the file",
         from_hex("7e aa 99 7e  22 99 2d  01 06"), "crc check (0000 == 992d)\n"},
    };
    for (const dump_case& c : cases) expect_dump(c);
}

TEST(Bramdump, SkipsBlocksTooLargeToHold) {
    // 8 x 16777217 bits: one byte more than is held for a dump. The block is
    // all there, but no iCE40 stream is that long: reading stops at 16 MiB,
    // before the check and wakeup commands behind the block.
    const bytes block(16777217, 0x00);
    const bytes present =
        header + from_hex("61 07  74 01 00 00 01  01 05  01 03") + block + from_hex("00 00  22 ec d2  01 06");
    const std::vector<dump_case> cases{
        {"one byte past the limit, with the whole block in the file", present,
         "BRAM data (bank 0): 8 x 16777217 @ 0x00000000; 134217736 bits = 16777217 bytes\n"
         "BRAM block too large to dump: 16777217 bytes\n",
         "top.bin has no wakeup command in its first 16 MiB\n"},
        {"half a gigabyte announced in a short file",
         header + from_hex("62 ff ff  72 ff ff  01 03  00 00 00"),
         "BRAM data (bank 0): 65536 x 65535 @ 0x00000000; -65536 bits = 536862720 bytes\n"
         "BRAM block too large to dump: 536862720 bytes\n"
         "expected 0x0000 after BRAM data, got ff ff\n",
         ends_early},
    };
    for (const dump_case& c : cases) expect_dump(c);
}

std::vector<std::string> report_lines(const std::string& report) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = report.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(report.substr(from, end - from));
    return lines;
}

// A block cut short past the first few thousand bytes is dumped row for row
// as the whole block is, up to the last byte there.
TEST(Bramdump, DumpsABlockCutShortAsFarAsItGoes) {
    // 128 x 512 bits: 8192 bytes, of which the cut stream holds 5000.
    bytes data(8192);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    const bytes commands = from_hex("62 00 7f  72 02 00  01 03");
    const temp_dir dir;
    dir.write("top.bin", header + commands + data + from_hex("00 00  01 06"));
    const run_result whole = run_in(dir, program_path("bramdump"));
    ASSERT_EQ(whole.status, 0);
    dir.write("top.bin", header + commands + bytes(data.begin(), data.begin() + 5000));
    const run_result cut = run_in(dir, program_path("bramdump"));
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err, ends_early);
    const std::vector<std::string> all = report_lines(whole.out);
    const std::vector<std::string> got = report_lines(cut.out);
    ASSERT_EQ(all.size(), 2u + 512);
    // Announcement, "try 1:", 312 whole rows, the row of the last 8 bytes,
    // the trailer the input no longer holds.
    ASSERT_EQ(got.size(), 2u + 312 + 1 + 1);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 314),
              std::vector<std::string>(all.begin(), all.begin() + 314));
    const std::string& full_row = all[314];
    EXPECT_EQ(got[314], full_row.substr(0, 8 + 8 * 3) + std::string(8 * 3 + 1, ' ') + "  |" +
                            full_row.substr(full_row.find('|') + 1, 8) + "|");
    EXPECT_EQ(got[315], "expected 0x0000 after BRAM data, got ff ff");
}

// The lines of a report that say what the stream holds, leaving out what only
// one of the two walkers prints: dump rows, or the substitution's lines.
std::vector<std::string> structure_lines(const std::string& report) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = report.find('\n', from)) != std::string::npos; from = end + 1) {
        const std::string line = report.substr(from, end - from);
        for (const char* kind : {"CRAM data", "BRAM data", "crc check", "expected", "unrecognized command",
                                 "unrecognized feature", "unknown"})
            if (line.starts_with(kind)) lines.push_back(line);
    }
    return lines;
}

TEST(Bramdump, WalksARealStreamInStepWithBrampatch) {
    // Every BRAM block of a real bitstream has an even size, so both walkers
    // read the same bytes and agree on every line but the check value: the
    // dump shows the stored one, the patch its own 0.
    for (const char* design : {"rom2048-up5k", "tworam-up5k", "rom2048-hx8k"}) {
        SCOPED_TRACE(design);
        const temp_dir dir;
        dir.write("top.bin", read_file(data_path(design) / "top.bin"));
        dir.write("rom.bin", pattern_bytes());
        const run_result dumped = run_in(dir, program_path("bramdump"));
        const run_result patched = run_in(dir, program_path("brampatch"));
        ASSERT_EQ(dumped.status, 0);
        ASSERT_EQ(patched.status, 0);

        const std::vector<std::string> expected = structure_lines(patched.out);
        const std::vector<std::string> got = structure_lines(dumped.out);
        ASSERT_EQ(got.size(), expected.size());
        int checks = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (expected[i].starts_with("crc check")) {
                // "crc check (rrrr == " : the same register on both sides.
                EXPECT_EQ(got[i].substr(0, 19), expected[i].substr(0, 19));
                ++checks;
            } else {
                EXPECT_EQ(got[i], expected[i]);
            }
        }
        EXPECT_GT(checks, 0);
    }
}

TEST(Bramdump, FailsWhenTopBinCannotBeRead) {
    const temp_dir missing;
    const run_result r = run_in(missing, program_path("bramdump"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "couldn't open top.bin: No such file or directory\n");

    const temp_dir directory;
    std::filesystem::create_directory(directory.path / "top.bin");
    const run_result d = run_in(directory, program_path("bramdump"));
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.out, "");
    EXPECT_EQ(d.err, "couldn't read top.bin: Is a directory\n");
}

// Another file named on the command line is dumped as top.bin is, and named
// in what goes wrong; "-" is standard input.
TEST(Bramdump, DumpsTheFileItIsGiven) {
    const bytes stream = read_file(data_path("rom2048-hx1k/top.bin"));
    const temp_dir reference;
    reference.write("top.bin", stream);
    const run_result expected = run_in(reference, program_path("bramdump"));
    ASSERT_EQ(expected.status, 0);
    ASSERT_NE(expected.out, "");

    const bytes cut(stream.begin(), stream.begin() + 1000);
    struct file_case {
        std::vector<std::string> args;
        const char* file;  // written with the stream, or with its first 1000 bytes when cut
        bool cut;
        int status;
        std::string err;
    };
    const file_case cases[]{
        {{"other.bin"}, "other.bin", false, 0, ""},
        {{"--", "-odd.bin"}, "-odd.bin", false, 0, ""},
        {{"sub/dir/top.bin"}, "sub/dir/top.bin", false, 0, ""},
        {{"missing.bin"}, "top.bin", false, 1, "couldn't open missing.bin: No such file or directory\n"},
        {{"cut.bin"}, "cut.bin", true, 1, "cut.bin ends before the wakeup command\n"},
        {{"bad\x1bname"}, "bad\x1bname", true, 1, "bad\\x1bname ends before the wakeup command\n"},
        {{"sub"}, "sub/top.bin", false, 1, "couldn't read sub: Is a directory\n"},
    };
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const temp_dir dir;
        std::filesystem::create_directories((dir.path / c.file).parent_path());
        dir.write(c.file, c.cut ? cut : stream);
        const run_result r = run_in(dir, program_path("bramdump"), c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        if (c.status == 0) {
            EXPECT_EQ(r.out, expected.out);
        }
    }

    const temp_dir dir;
    dir.write("stream.bin", stream);
    const run_result piped =
        run_in(dir, "/bin/sh", {"-c", "'" + program_path("bramdump") + "' - < stream.bin"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(piped.out, expected.out);
    dir.write("cut.bin", cut);
    const run_result piped_cut =
        run_in(dir, "/bin/sh", {"-c", "'" + program_path("bramdump") + "' - < cut.bin"});
    EXPECT_EQ(piped_cut.status, 1);
    EXPECT_EQ(piped_cut.err, "standard input ends before the wakeup command\n");
}

}  // namespace
