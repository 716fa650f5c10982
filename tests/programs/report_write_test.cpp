// A report that cannot be written is a failure: every program that prints
// on standard output, with it a full device or a pipe without a reader,
// says so in one line on standard error and ends with the status its man
// page gives an output not written; with SIGPIPE at its default the pipe
// ends the program by that signal instead. A run that prints nothing (-q)
// has nothing to lose.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "harness.h"

namespace {

struct report_case {
    const char* program;
    std::vector<std::string> args;
    int status;  // when the report is lost
};

// A directory with the up5k 2048 x 32 pair, its map, and the new image.
void fill_directory(const temp_dir& dir) {
    dir.write("top.bin", read_file(data_path("rom2048-up5k/top.bin")));
    dir.write("new.bin", read_file(data_path("rom2048-up5k/rebuilt.bin")));
    dir.write("rom.bin", sample_rom_image());
    const run_result map =
        run_in(dir, program_path("romswap"), {"-q", "--check", "--save-map", "top.map", "top.bin"});
    ASSERT_EQ(map.status, 0) << map.err;
    dir.write_text("list.txt", "out.bin rom.bin\n");
}

const std::vector<report_case>& report_cases() {
    static const std::vector<report_case> cases{
        {"romswap", {"--check", "top.bin"}, 2},
        {"romswap", {"--map", "top.map", "--verify", "new.bin", "rom.bin"}, 2},
        {"romswap", {"-o", "patched.bin", "top.bin", "rom.bin"}, 2},
        {"romswap", {"--map", "top.map", "--extract", "top.bin", "out.bin"}, 2},
        {"romswap", {"--batch", "list.txt", "top.bin"}, 2},
        {"romswap", {"--help"}, 2},
        {"romswap", {"--version"}, 2},
        {"bramdump", {}, 1},
        {"bramdump", {"--help"}, 1},
        {"brampatch", {}, 2},
        {"brampatch", {"--version"}, 1},
        {"fillgen", {"--help"}, 1},
        {"fillgen", {"--version"}, 1},
    };
    return cases;
}

std::string trace(const report_case& c) {
    std::string line = c.program;
    for (const std::string& arg : c.args) line += " " + arg;
    return line;
}

TEST(ReportWrite, AFullDeviceFailsTheRun) {
    for (const report_case& c : report_cases()) {
        SCOPED_TRACE(trace(c));
        const temp_dir dir;
        fill_directory(dir);
        const int full = open("/dev/full", O_WRONLY);
        ASSERT_GE(full, 0);
        const run_result r = run_in_to(dir, program_path(c.program), c.args, full);
        close(full);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, std::string(c.program) + ": standard output: No space left on device\n");
    }
}

// Runs the case with standard output a pipe whose reading end is closed
// before the program starts.
run_result run_into_closed_pipe(const temp_dir& dir, const report_case& c) {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
    close(ends[0]);
    const run_result r = run_in_to(dir, program_path(c.program), c.args, ends[1]);
    close(ends[1]);
    return r;
}

TEST(ReportWrite, APipeWithoutAReaderFailsTheRun) {
    for (const bool ignored : {true, false}) {
        // An ignored SIGPIPE stays ignored in the program it starts.
        const auto previous = std::signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL);
        for (const report_case& c : report_cases()) {
            SCOPED_TRACE(trace(c) + (ignored ? ", SIGPIPE ignored" : ""));
            const temp_dir dir;
            fill_directory(dir);
            const run_result r = run_into_closed_pipe(dir, c);
            if (ignored) {
                EXPECT_EQ(r.status, c.status);
                EXPECT_EQ(r.err, std::string(c.program) + ": standard output: Broken pipe\n");
            } else {
                EXPECT_EQ(r.status, 128 + SIGPIPE);
            }
        }
        std::signal(SIGPIPE, previous);
    }
}

TEST(ReportWrite, AQuietRunLosesNothing) {
    const temp_dir dir;
    fill_directory(dir);
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    const run_result check = run_in_to(dir, program_path("romswap"), {"-q", "--check", "top.bin"}, full);
    const run_result verify = run_in_to(dir, program_path("romswap"),
                                        {"-q", "--map", "top.map", "--verify", "new.bin", "rom.bin"}, full);
    close(full);
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(verify.status, 0);
    EXPECT_EQ(verify.err, "");
}

// A failure already reported keeps its status and its line; the lost report
// is named after it.
TEST(ReportWrite, AnEarlierFailureKeepsItsStatus) {
    const temp_dir dir;
    fill_directory(dir);
    dir.write_text("list.txt", "out.bin rom.bin\nlost.bin missing.bin\n");
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    const run_result r = run_in_to(dir, program_path("romswap"), {"--batch", "list.txt", "top.bin"}, full);
    close(full);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "list.txt:2: missing.bin: No such file or directory\nromswap: standard output: No space left "
              "on device\n");
    EXPECT_TRUE(dir.exists("out.bin"));
}

}  // namespace
