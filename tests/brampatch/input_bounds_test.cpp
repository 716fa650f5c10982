// brampatch and bramdump on inputs no iCE40 stream can be: one that ends
// before its wakeup command, one that goes on past 16 MiB without one, and
// (for brampatch) a data block announced larger than that. Each is a clear
// line on standard error and status 1, with standard output and new.bin
// exactly as far as the walk got; a stream of up to 16 MiB that reaches its
// wakeup command is unaffected.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

const std::string rom_read = "read 8192 bytes from rom\n";
const std::string ends_early = "top.bin ends before the wakeup command\n";
const std::string no_wakeup = "top.bin has no wakeup command in its first 16 MiB\n";
constexpr std::size_t mib16 = std::size_t{16} << 20;

bytes operator+(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const bytes header{0xFF, 0x00, 0x00, 0xFF, 0x7E, 0xAA, 0x99, 0x7E};

// Header, then a CRAM block of 8 x bytes bits and its trailer; 19 bytes
// more than the block.
bytes cram_stream(uint32_t block) {
    const bytes commands{0x61,
                         0x07,
                         0x74,
                         static_cast<uint8_t>(block >> 24),
                         static_cast<uint8_t>(block >> 16),
                         static_cast<uint8_t>(block >> 8),
                         static_cast<uint8_t>(block),
                         0x01,
                         0x01};
    return header + commands + bytes(block, 0x5A) + bytes{0x00, 0x00};
}

std::string cram_line(uint32_t block) {
    return "CRAM data (bank 0): 8 x " + std::to_string(block) + " @ 0x00000000; " +
           std::to_string(8 * block) + " bits = " + std::to_string(block) + " bytes\n";
}

struct bound_case {
    const char* name;
    bytes top;
    std::string patch_out;  // brampatch's standard output, after the ROM line
    bytes new_bin;
    std::string patch_err;
    std::string dump_out;
    std::string dump_err;
};

void expect_bound(const bound_case& c) {
    SCOPED_TRACE(c.name);
    const temp_dir dir;
    dir.write("top.bin", c.top);
    dir.write("rom.bin", pattern_bytes());
    const run_result patched = run_in(dir, program_path("brampatch"));
    EXPECT_EQ(patched.status, c.patch_err.empty() ? 0 : 1);
    EXPECT_EQ(patched.err, c.patch_err);
    EXPECT_EQ(patched.out, rom_read + c.patch_out);
    EXPECT_TRUE(dir.read("new.bin") == c.new_bin);
    const run_result dumped = run_in(dir, program_path("bramdump"));
    EXPECT_EQ(dumped.status, c.dump_err.empty() ? 0 : 1);
    EXPECT_EQ(dumped.err, c.dump_err);
    EXPECT_EQ(dumped.out, c.dump_out);
    EXPECT_EQ(dir.read("top.bin").size(), c.top.size());
    EXPECT_EQ(listing(dir), (std::set<std::string>{"new.bin", "rom.bin", "top.bin"}));
}

TEST(InputBounds, AStreamThatStopsShortOfWakeupIsAFailure) {
    const bytes cram_8x4{0x61, 0x07, 0x71, 0x04, 0x01, 0x01};
    const std::string missing_bytes =
        "CRAM data (bank 0): 8 x 4 @ 0x00000000; 32 bits = 4 bytes\nexpected 0x0000 after CRAM data, got ff "
        "ff\n";
    const bound_case cases[]{
        {"empty", {}, "", {0x00}, ends_early, "", ends_early},
        {"no synchronisation word",
         {0x7E, 0xAA, 0x99},
         "",
         {0x7E, 0xAA, 0x99, 0x00},
         ends_early,
         "",
         ends_early},
        {"ends at a command byte", header + bytes{0x51, 0x01}, "", header + bytes{0x51, 0x01, 0x00},
         ends_early, "", ends_early},
        {"ends inside a block", header + cram_8x4 + bytes{0x41}, missing_bytes,
         header + cram_8x4 + bytes{0x41, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, ends_early, missing_bytes,
         ends_early},
        {"wakeup then nothing", header + bytes{0x01, 0x06}, "", header + bytes{0x01, 0x06, 0x00}, "", "", ""},
    };
    for (const bound_case& c : cases) expect_bound(c);
}

TEST(InputBounds, ReadingStopsAt16MiBWithoutWakeup) {
    // 16 MiB less the 19 bytes around the block and the 2 of the wakeup
    // command: the largest stream that is still read to its end.
    const uint32_t block = mib16 - 21;
    const bytes whole = cram_stream(block);
    const bytes wakeup{0x01, 0x06};
    const bytes frequency{0x50};  // a command that prints nothing
    const bound_case cases[]{
        {"wakeup ending at 16 MiB", whole + wakeup, cram_line(block), whole + wakeup + bytes{0x00}, "",
         cram_line(block), ""},
        {"wakeup starting at 16 MiB", whole + frequency + frequency + wakeup, cram_line(block),
         whole + frequency + frequency + bytes{0x00}, no_wakeup, cram_line(block), no_wakeup},
        {"ending right at 16 MiB", whole + frequency + frequency, cram_line(block),
         whole + frequency + frequency + bytes{0x00}, ends_early, cram_line(block), ends_early},
    };
    for (const bound_case& c : cases) expect_bound(c);
}

// A block ending one byte short of 16 MiB, right at it, or one byte past it,
// with a trailer that is not zero and a wakeup command behind it. Both read
// the block and its trailer when the block ends inside the bound; bramdump,
// which skips CRAM data, stops at the bound inside a block that runs past
// it, before the trailer. Nothing is read past the trailer.
TEST(InputBounds, ABlockEndingAtThe16MiBBound) {
    for (const int past : {-1, 0, 1}) {
        const auto block = static_cast<uint32_t>(static_cast<long>(mib16) + past - 17);
        bytes top = cram_stream(block);
        top[top.size() - 2] = 0x12;
        top[top.size() - 1] = 0x34;
        const bytes new_bin = top + bytes{0x00};
        const std::string trailer = "expected 0x0000 after CRAM data, got 12 34\n";
        const std::string name = "block ending " + std::to_string(past) + " from 16 MiB";
        expect_bound({name.c_str(), top + bytes{0x01, 0x06}, cram_line(block) + trailer, new_bin, no_wakeup,
                      cram_line(block) + (past <= 0 ? trailer : ""), no_wakeup});
    }
}

TEST(InputBounds, DevZeroIsReadFor16MiBOnly) {
    const temp_dir dir;
    fs::create_symlink("/dev/zero", dir.path / "top.bin");
    dir.write("rom.bin", pattern_bytes());
    const run_result patched = run_in(dir, program_path("brampatch"));
    EXPECT_EQ(patched.status, 1);
    EXPECT_EQ(patched.err, no_wakeup);
    EXPECT_EQ(patched.out, rom_read);
    // Everything before a synchronisation word is copied.
    EXPECT_TRUE(dir.read("new.bin") == bytes(mib16 + 1, 0x00));
    const run_result dumped = run_in(dir, program_path("bramdump"));
    EXPECT_EQ(dumped.status, 1);
    EXPECT_EQ(dumped.err, no_wakeup);
    EXPECT_EQ(dumped.out, "");
    EXPECT_TRUE(fs::is_symlink(dir.path / "top.bin"));
}

TEST(InputBounds, BrampatchStopsBeforeABlockLargerThan16MiB) {
    struct block_case {
        const char* name;
        bytes commands;
        std::string announcement;
        uint32_t bytes_announced;
    };
    const block_case cases[]{
        {"half a gigabyte in a 16-byte file",
         {0x62, 0xFF, 0xFF, 0x72, 0xFF, 0xFF, 0x01, 0x03},
         "BRAM data (bank 0): 65536 x 65535 @ 0x00000000; -65536 bits = 536862720 bytes\n",
         536862720},
        {"one byte more than 16 MiB",
         {0x61, 0x07, 0x74, 0x01, 0x00, 0x00, 0x01, 0x01, 0x01},
         "CRAM data (bank 0): 8 x 16777217 @ 0x00000000; 134217736 bits = 16777217 bytes\n",
         16777217},
    };
    for (const block_case& c : cases) {
        SCOPED_TRACE(c.name);
        const temp_dir dir;
        // The data is all there, yet none of it is read.
        const bytes top = header + c.commands + bytes(64, 0x11);
        dir.write("top.bin", top);
        dir.write("rom.bin", pattern_bytes());
        const run_result r = run_in(dir, program_path("brampatch"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "top.bin announces a data block of " + std::to_string(c.bytes_announced) +
                             " bytes, more than any iCE40 holds\n");
        EXPECT_EQ(r.out, rom_read + c.announcement);
        EXPECT_EQ(dir.read("new.bin"), header + c.commands);
        EXPECT_EQ(dir.read("top.bin"), top);
    }
}

}  // namespace
