// brampatch and bramdump end to end on what surrounds the walk: arguments,
// which they do not take but for bramdump's file name, and a new.bin that is
// one of brampatch's inputs.
// Either way the program must end before it touches a file: every file in
// the directory is as it was, to its mode and link target.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

const bytes old_output{'o', 'l', 'd', '\n'};

// top.bin, rom.bin and an old new.bin.
void write_inputs(const temp_dir& dir) {
    dir.write("top.bin", read_file(data_path("rom2048-hx1k/top.bin")));
    dir.write("rom.bin", sample_rom_image());
    dir.write("new.bin", old_output);
}

TEST(ProgramArguments, HelpOnStandardOutputAnythingElseRefusedTouchingNoFile) {
    struct argument_case {
        const char* program;
        std::vector<std::string> args;
        int status;
        const char* refused;  // the line before the usage on standard error, or null for help
    };
    const argument_case cases[]{
        {"brampatch", {"-h"}, 0, nullptr},
        {"brampatch", {"--help"}, 0, nullptr},
        {"bramdump", {"-h"}, 0, nullptr},
        {"bramdump", {"--help"}, 0, nullptr},
        {"brampatch", {"top.bin"}, 1, "brampatch: unexpected argument top.bin\n"},
        {"brampatch", {"-o", "other.bin"}, 1, "brampatch: unexpected argument -o\n"},
        {"brampatch", {"--help", "new.bin"}, 1, "brampatch: unexpected argument new.bin\n"},
        {"brampatch", {"-h", "-h"}, 1, "brampatch: unexpected argument -h\n"},
        {"brampatch", {""}, 1, "brampatch: unexpected argument \n"},
        {"brampatch", {"--", "top.bin"}, 1, "brampatch: unexpected argument --\n"},
        {"bramdump", {"-x"}, 1, "bramdump: unexpected argument -x\n"},
        // bramdump takes one file name, and nothing beside help or the version.
        {"bramdump", {"top.bin", "--help"}, 1, "bramdump: unexpected argument --help\n"},
        {"bramdump", {"-V", "top.bin"}, 1, "bramdump: unexpected argument -V\n"},
        {"bramdump", {"top.bin", "rom.bin"}, 1, "bramdump: unexpected argument rom.bin\n"},
        {"bramdump", {"--", "top.bin", "-x"}, 1, "bramdump: unexpected argument -x\n"},
        {"bramdump", {"-o", "top.bin"}, 1, "bramdump: unexpected argument -o\n"},
        {"bramdump", {""}, 1, "bramdump: unexpected argument \n"},
    };
    for (const argument_case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + (c.args.empty() ? "" : c.args[0]));
        const temp_dir dir;
        write_inputs(dir);
        const auto before = dir_state(dir);
        const run_result help = run_in(dir, program_path(c.program), {"--help"});
        const std::string usage = "usage: " + std::string(c.program);
        ASSERT_EQ(help.out.substr(0, usage.size()), usage);
        const run_result r = run_in(dir, program_path(c.program), c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.refused ? "" : help.out);
        EXPECT_EQ(r.err, c.refused ? c.refused + help.out : "");
        expect_nothing_written(dir, before);
    }
}

// new.bin reaching top.bin or rom.bin by any link: opening it for writing
// would empty the input before a byte of it was read.
TEST(BrampatchSameFile, RefusesANewBinThatIsAnInput) {
    struct same_file_case {
        const char* name;
        void (*make)(const fs::path& dir);
        const char* err;
    };
    const same_file_case cases[]{
        {"symlink to top.bin", [](const fs::path& d) { fs::create_symlink("top.bin", d / "new.bin"); },
         "new.bin is the same file as top.bin\n"},
        {"symlink to rom.bin", [](const fs::path& d) { fs::create_symlink(d / "rom.bin", d / "new.bin"); },
         "new.bin is the same file as rom.bin\n"},
        {"hard link to top.bin",
         [](const fs::path& d) { fs::create_hard_link(d / "top.bin", d / "new.bin"); },
         "new.bin is the same file as top.bin\n"},
        {"chain of links to rom.bin through a directory",
         [](const fs::path& d) {
             fs::create_directory(d / "sub");
             fs::create_symlink("../rom.bin", d / "sub" / "rom-link");
             fs::create_symlink("sub/rom-link", d / "new.bin");
         },
         "new.bin is the same file as rom.bin\n"},
        {"top.bin a link to new.bin",
         [](const fs::path& d) {
             fs::rename(d / "top.bin", d / "new.bin");
             fs::create_symlink("new.bin", d / "top.bin");
         },
         "new.bin is the same file as top.bin\n"},
    };
    for (const same_file_case& c : cases) {
        SCOPED_TRACE(c.name);
        const temp_dir dir;
        dir.write("top.bin", read_file(data_path("rom2048-hx1k/top.bin")));
        dir.write("rom.bin", sample_rom_image());
        c.make(dir.path);
        const auto before = dir_state(dir);
        const run_result r = run_in(dir, program_path("brampatch"));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        expect_nothing_written(dir, before);
    }
}

// A link to a file that is no input is written through, as before.
TEST(BrampatchSameFile, WritesThroughALinkToAnotherFile) {
    const temp_dir dir;
    write_inputs(dir);
    fs::rename(dir.path / "new.bin", dir.path / "real.bin");
    fs::create_symlink("real.bin", dir.path / "new.bin");
    const run_result r = run_in(dir, program_path("brampatch"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_symlink(dir.path / "new.bin"));
    EXPECT_GT(dir.read("real.bin").size(), old_output.size());
}

}  // namespace
