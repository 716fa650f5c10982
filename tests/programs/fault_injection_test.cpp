// Faults from outside the programs: a real bitstream cut short anywhere, an
// output that cannot be written, a ROM image that is a directory. Whatever
// happens, each program must end with its exit status and at most one line
// on standard error, brampatch's and bramdump's walks must run to the end of
// what is there, and romswap must refuse what is not a whole stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "memory-streams.h"
#include "patch-and-dump.h"
#include "quiet-stdout.h"
#include "stream-map.h"
#include "walk-outline.h"
#include "walk.h"

namespace fs = std::filesystem;

namespace {

const bytes& hx1k_top() {
    static const bytes top = read_file(data_path("rom2048-hx1k/top.bin"));
    return top;
}

bytes prefix(const bytes& stream, std::size_t n) {
    return bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(n));
}

// brampatch's walk of the first n bytes with the fill image as its ROM.
bytes patch_prefix(const bytes& stream, std::size_t n, long* stopped_at = nullptr) {
    static const bytes fill = pattern_bytes();
    return patch_in_memory(stream.data(), n, fill.data(), fill.size(), stopped_at);
}

// Offsets where a cut changes how a walk ends: the synchronisation word's
// end, each command, each block's start and end, each trailer's end, the end
// of the wakeup command.
std::vector<std::size_t> structure_offsets(const bytes& stream) {
    std::vector<std::size_t> at;
    const auto in = memory_input(stream);
    ice40_walker walker = ice40_walk(*in);
    ice40_event event;
    for (;;) {
        ice40_walk_next(walker, event);
        switch (event.kind) {
            case ice40_event_kind::sync: at.push_back(in->offset); break;
            case ice40_event_kind::end: return at;
            case ice40_event_kind::wakeup: at.push_back(in->offset); return at;
            case ice40_event_kind::block:
                at.push_back(event.data_offset);
                at.push_back(event.data_offset + event.block_bytes);
                break;
            case ice40_event_kind::trailer: at.push_back(in->offset); break;
            default: at.push_back(in->offset); break;
        }
    }
}

// The cuts the walkers are swept over. Each walk of a prefix starts over from
// byte 0 and each patch walk first builds its substitution tables, so all
// 32221 cuts take half a minute, ten times that under the sanitizers. There,
// where cuts deep inside a block all walk alike, it is every cut within a few
// bytes of a place where the structure changes (both halves of a BRAM word
// among them) and every 31st elsewhere; in a plain build it is every cut.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t walker_cut_step = 31;
#else
constexpr std::size_t walker_cut_step = 1;
#endif

std::set<std::size_t> walker_cuts(const bytes& stream) {
    std::set<std::size_t> cuts;
    for (std::size_t n = 0; n <= stream.size(); n += walker_cut_step) cuts.insert(n);
    cuts.insert(stream.size());
    for (const std::size_t at : structure_offsets(stream))
        for (std::size_t n = at >= 8 ? at - 8 : 0; n <= std::min(at + 8, stream.size()); ++n) cuts.insert(n);
    for (std::size_t n = 0; n <= 8; ++n) cuts.insert(n);
    return cuts;
}

std::string at_cut(std::size_t n, const char* what) { return "cut at " + std::to_string(n) + ": " + what; }

TEST(TruncatedRealStream, BothWalkersRunToTheEndOfWhatIsThere) {
    const bytes& top = hx1k_top();
    ASSERT_EQ(structure_offsets(top).back(), top.size() - 1);
    const std::set<std::size_t> cuts = walker_cuts(top);
    const long wakeup_end = outline_stream(top.data(), top.size(), bram_framing::whole_words).walk_end;
    ASSERT_EQ(wakeup_end, static_cast<long>(top.size()) - 1);  // one 0x00 behind the wakeup command
    const std::array<uint8_t, 4> sync{0x7E, 0xAA, 0x99, 0x7E};
    const auto sync_at = std::search(top.begin(), top.end(), sync.begin(), sync.end());
    const auto sync_end = static_cast<std::size_t>(sync_at - top.begin()) + sync.size();

    std::vector<std::string> faults;
    {
        const quiet_stdout quiet;
        const bytes whole = patch_prefix(top, top.size());
        for (const std::size_t n : cuts) {
            const long expected_end = std::min(static_cast<long>(n), wakeup_end);

            long stopped_at = -1;
            const bytes out = patch_prefix(top, n, &stopped_at);
            const stream_outline outline = outline_stream(top.data(), n, bram_framing::whole_words);
            if (stopped_at != expected_end) faults.push_back(at_cut(n, "patch walk stopped early"));
            if (out.size() != outline.patch_bytes || out.empty() || out.back() != 0x00) {
                faults.push_back(at_cut(n, "patch output is not the commands' size with one 0x00 behind"));
                continue;
            }
            // What was there comes out as from the whole stream; what was
            // missing comes out as 0xFF, except a check value, which is
            // computed from what came before it and so is as in the whole.
            const std::size_t body = out.size() - 1;
            for (std::size_t i = 0; i < body; ++i) {
                if (i >= whole.size() || (out[i] != whole[i] && (i < n || out[i] != 0xFF))) {
                    faults.push_back(at_cut(n, "patch output differs from the whole stream's"));
                    break;
                }
            }

            const auto in = memory_input(top.data(), n);
            const walk_stop expected_stop = static_cast<long>(n) >= wakeup_end ? walk_stop::wakeup
                                            : n < sync_end                     ? walk_stop::no_sync
                                                                               : walk_stop::input_ended;
            if (ice40_parse(*in).stop != expected_stop || irw_tell(*in) != expected_end)
                faults.push_back(at_cut(n, "dump walk stopped early"));
            if (faults.size() > 20) break;
        }
    }
    EXPECT_EQ(faults, std::vector<std::string>{});
}

TEST(TruncatedRealStream, RomswapRefusesEveryCutBeforeTheWakeupCommand) {
    const bytes& top = hx1k_top();
    const map_result whole = map_stream(top);
    ASSERT_EQ(error_text(whole.error), "");
    std::vector<std::string> faults;
    for (std::size_t n = 0; n <= top.size(); ++n) {
        const map_result cut = map_stream(prefix(top, n));
        const std::string error = error_text(cut.error);
        const std::string at = "at byte " + std::to_string(n);
        if (n < 8) {
            if (error != "no synchronisation word 0x7eaa997e up to the end " + at +
                             ": not an iCE40 bitstream (are TOP and ROM the other way round?)")
                faults.push_back(at_cut(n, error.c_str()));
        } else if (n < whole.map.end) {
            if (!error.starts_with("truncated stream: it ends " + at + " "))
                faults.push_back(at_cut(n, error.c_str()));
        } else if (cut.error || cut.map.end != whole.map.end) {
            faults.push_back(at_cut(n, "a whole stream refused"));
        }
        if (faults.size() > 20) break;
    }
    EXPECT_EQ(faults, std::vector<std::string>{});
}

std::string last_line(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t start = text.rfind('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}

TEST(TruncatedRealStream, ProgramsEndCleanlyAtChosenCuts) {
    const bytes& top = hx1k_top();
    const map_result whole = map_stream(top);
    ASSERT_EQ(error_text(whole.error), "");
    ASSERT_EQ(whole.map.crc_values.size(), 1u);
    const std::size_t check_bytes = whole.map.crc_values[0];
    const bram_block& last_block = whole.map.bram_blocks.back();
    const std::size_t last_word = last_block.at + (std::size_t{last_block.rows} * last_block.columns - 1) * 2;
    struct cut_case {
        const char* name;
        std::size_t n;
        std::string patch_last;  // brampatch's last line of output
        std::string dump_last;   // bramdump's
        bool in_check_value = false;
    };
    const std::string rom_read = "read 8192 bytes from rom";
    const cut_case cases[]{
        {"inside the header", 3, rom_read, ""},
        {"right after the synchronisation word", 8, rom_read, ""},
        {"inside bank 0's CRAM block", 1000, "expected 0x0000 after CRAM data, got ff ff",
         "expected 0x0000 after CRAM data, got ff ff"},
        {"between the bytes of the last BRAM word", last_word + 1,
         "expected 0x0000 after BRAM data, got ff ff", "expected 0x0000 after BRAM data, got ff ff"},
        // The register there is checked below: both walkers must show the same.
        {"inside the stored check value", check_bytes + 1, "", "", true},
        {"before the wakeup command", check_bytes + 2, "crc check (0000 == 0000)",
         "crc check (0000 == f6ac)"},
    };
    const bytes rom = sample_rom_image();
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.name);
        const temp_dir dir;
        const bytes cut = prefix(top, c.n);
        dir.write("top.bin", cut);
        dir.write("rom.bin", pattern_bytes());

        // Every cut is before the wakeup command.
        const std::string ends_early = "top.bin ends before the wakeup command\n";
        const run_result patched = run_in(dir, program_path("brampatch"));
        EXPECT_EQ(patched.status, 1);
        EXPECT_EQ(patched.err, ends_early);
        bytes in_process;
        {
            const quiet_stdout quiet;
            in_process = patch_prefix(top, c.n);
        }
        EXPECT_EQ(dir.read("new.bin"), in_process);

        const run_result dumped = run_in(dir, program_path("bramdump"));
        EXPECT_EQ(dumped.status, 1);
        EXPECT_EQ(dumped.err, ends_early);
        if (c.in_check_value) {
            // "crc check (rrrr == " with the register of the bytes there.
            const std::string dump_line = last_line(dumped.out);
            ASSERT_EQ(dump_line.size(), 24u);
            EXPECT_EQ(dump_line.substr(19), "f6ff)");  // the missing byte reads as 0xFF
            EXPECT_EQ(last_line(patched.out), dump_line.substr(0, 19) + "0000)");
            // The check value is computed, not copied, so it is whole although its bytes were not.
            bytes expected = prefix(top, check_bytes + 2);
            expected.push_back(0x00);
            EXPECT_EQ(dir.read("new.bin"), expected);
        } else {
            EXPECT_EQ(last_line(patched.out), c.patch_last);
            EXPECT_EQ(last_line(dumped.out), c.dump_last);
        }

        fs::remove(dir.path / "new.bin");
        dir.write("rom.bin", rom);
        const run_result swapped = run_in(dir, program_path("romswap"));
        EXPECT_EQ(swapped.status, 1);
        EXPECT_EQ(swapped.out, "");
        EXPECT_EQ(swapped.err, "top.bin: " + error_text(map_stream(cut).error) + "\n");
        EXPECT_FALSE(dir.exists("new.bin"));
    }
}

// Runs program under a file size limit of 8 KiB, with the signal that would
// kill it at the limit ignored, so that its writes fail with EFBIG instead.
// The limit holds for root too, unlike file permissions.
run_result run_with_file_limit(const temp_dir& dir, const std::string& program) {
    return run_in(dir, "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 16; exec \"$0\"", program});
}

TEST(UnwritableOutput, BothPatchersFailWhenTheOutputCannotGrow) {
    struct limit_case {
        const char* program;
        std::string err;
        bool keeps_old_output;  // romswap writes beside new.bin and renames only when done
    };
    const limit_case cases[]{
        {"brampatch", "couldn't write new.bin: File too large\n", false},
        {"romswap", "new.bin: File too large\n", true},
    };
    const bytes old_output{'o', 'l', 'd', '\n'};
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.program);
        const temp_dir dir;
        dir.write("top.bin", hx1k_top());
        dir.write("rom.bin", sample_rom_image());
        dir.write("new.bin", old_output);
        const std::set<std::string> before = listing(dir);
        const run_result r = run_with_file_limit(dir, program_path(c.program));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        if (c.keeps_old_output) {
            EXPECT_EQ(dir.read("new.bin"), old_output);
        }
        EXPECT_EQ(listing(dir), before);
    }
}

// romswap follows a link named new.bin: to a device it writes in place (and
// so fails on a full one, keeping the device), to a file it replaces the
// file and keeps the link.
TEST(UnwritableOutput, RomswapWritesThroughASymlink) {
    {
        const temp_dir dir;
        dir.write("top.bin", hx1k_top());
        dir.write("rom.bin", sample_rom_image());
        fs::create_symlink("/dev/full", dir.path / "new.bin");
        const run_result r = run_in(dir, program_path("romswap"), {"-q"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "new.bin: No space left on device\n");
        EXPECT_TRUE(fs::is_symlink(dir.path / "new.bin"));
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
    {
        const temp_dir dir;
        dir.write("top.bin", hx1k_top());
        dir.write("rom.bin", sample_rom_image());
        fs::create_directory(dir.path / "out");
        dir.write("out/real.bin", {'o', 'l', 'd'});
        fs::create_symlink("out/real.bin", dir.path / "new.bin");
        const run_result r = run_in(dir, program_path("romswap"), {"-q"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(fs::is_symlink(dir.path / "new.bin"));
        EXPECT_EQ(dir.read("out/real.bin"), read_file(data_path("rom2048-hx1k/rebuilt.bin")));
        EXPECT_EQ(listing(dir), (std::set<std::string>{"new.bin", "out", "rom.bin", "top.bin"}));
    }
}

TEST(UnreadableInput, RomswapRefusesARomImageThatIsADirectory) {
    const temp_dir dir;
    dir.write("top.bin", hx1k_top());
    fs::create_directory(dir.path / "rom.bin");
    const run_result r = run_in(dir, program_path("romswap"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "rom.bin: Is a directory\n");
    EXPECT_FALSE(dir.exists("new.bin"));
}

TEST(OversizedBlock, RomswapSpendsNoTimeOnRowsWithoutWords) {
    // No width command, so the width is 0, and 2^32 - 1 rows of nothing: a
    // 19-byte file must not keep romswap busy for seconds, one empty row at a time.
    const temp_dir dir;
    dir.write("top.bin", {0xFF, 0x00, 0x00, 0xFF, 0x7E, 0xAA, 0x99, 0x7E, 0x74, 0xFF, 0xFF, 0xFF, 0xFF, 0x01,
                          0x03, 0x00, 0x00, 0x01, 0x06});
    dir.write("rom.bin", sample_rom_image());
    const auto start = std::chrono::steady_clock::now();
    const run_result r = run_in(dir, program_path("romswap"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "top.bin: no block RAM holds any of the ROM's 256 slices, in any port geometry (synthesis puts "
              "small ROMs into logic instead of block RAM): check -g and -s, or --from; TOP must be built "
              "from the fill or image they name\n");
}

}  // namespace
