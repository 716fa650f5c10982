// The programs on the real bitstreams that the example designs build into
// (tests/data): the dump verifies every stored CRC, and brampatch's windowed
// search is held to what it finds there and to its golden output.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace {

struct real_bitstream {
    const char* name;
    int brampatch_found;  // BRAM words brampatch recognises as fill
    int brampatch_bram_words;
};

// The windowed search follows an older synthesis tool's bit arrangement, so
// on today's builds it recognises almost nothing; its output is an interface
// and is kept as it is.
const real_bitstream real_bitstreams[] = {
    {"rom2048-up5k", 3, 7680},
    {"rom2048-hx8k", 0, 8192},
    {"rom2048-hx1k", 0, 4096},
    {"rom2048-u4k", 3, 5120},
    {"tworam-up5k", 3, 7680},
    // Even a ROM stored in the order its tables hold is only found where the
    // window happens to be.
    {"legacy-up5k", 41, 7680},
};

int count_lines_starting(const std::string& text, const std::string& prefix) {
    int n = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        if (text.compare(at, prefix.size(), prefix) == 0) ++n;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return n;
}

TEST(RealBitstream, DumpVerifiesEveryStoredCrc) {
    for (const auto& b : real_bitstreams) {
        SCOPED_TRACE(b.name);
        const temp_dir dir;
        dir.write("top.bin", read_file(data_path(b.name) / "top.bin"));
        const run_result r = run_in(dir, program_path("bramdump"));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // A verified check leaves the register at 0: "crc check (0000 == stored)".
        EXPECT_GE(count_lines_starting(r.out, "crc check (0000 == "), 1);
        EXPECT_EQ(count_lines_starting(r.out, "crc check ("),
                  count_lines_starting(r.out, "crc check (0000 == "));
        EXPECT_EQ(count_lines_starting(r.out, "expected 0x0000"), 0);
        EXPECT_EQ(count_lines_starting(r.out, "unrecognized"), 0);
        EXPECT_EQ(count_lines_starting(r.out, "try 1:"), count_lines_starting(r.out, "BRAM data"));
    }
}

TEST(RealBitstream, BrampatchFindsAlmostNothing) {
    const bytes new_rom = sample_rom_image();
    for (const auto& b : real_bitstreams) {
        SCOPED_TRACE(b.name);
        const temp_dir dir;
        const bytes top = read_file(data_path(b.name) / "top.bin");
        dir.write("top.bin", top);
        dir.write("rom.bin", new_rom);
        const run_result r = run_in(dir, program_path("brampatch"));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const int found = count_lines_starting(r.out, "found ");
        EXPECT_EQ(found, b.brampatch_found);
        EXPECT_EQ(found + count_lines_starting(r.out, "couldn't find word "), b.brampatch_bram_words);
        EXPECT_EQ(count_lines_starting(r.out, "crc check (0000 == 0000)"), 1);
        // The byte behind the wakeup command is dropped and a 0x00 appended,
        // so the length holds; the content is not the rebuilt design.
        const bytes out = dir.read("new.bin");
        EXPECT_EQ(out.size(), top.size());
        EXPECT_NE(out, read_file(data_path(b.name) / "rebuilt.bin"));
    }
}

// Golden output, made by running brampatch on rom2048-up5k/top.bin with
// examples/sample-rom.bin as rom.bin: brampatch.stdout and brampatch-new.bin.
// A snapshot of brampatch's own output, it catches a change, not an error;
// the rebuilt bitstreams above are the independent truth.
TEST(RealBitstream, BrampatchGoldenOutput) {
    const temp_dir dir;
    dir.write("top.bin", read_file(data_path("rom2048-up5k/top.bin")));
    dir.write("rom.bin", sample_rom_image());
    const run_result r = run_in(dir, program_path("brampatch"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const bytes golden_out = read_file(data_path("rom2048-up5k/brampatch.stdout"));
    EXPECT_EQ(r.out, std::string(golden_out.begin(), golden_out.end()));
    EXPECT_EQ(dir.read("new.bin"), read_file(data_path("rom2048-up5k/brampatch-new.bin")));
}

}  // namespace
