// The four programs as their neighbours in the open iCE40 toolchain are
// used: -V and --version print the name and the project's version, each has
// a man page that renders without a warning, and cmake --install puts the
// programs, stripped, under bin and the man pages under share/man/man1.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "harness.h"
#include "version.h"

namespace fs = std::filesystem;

namespace {

// The tests below share this list, so a name added here is checked for its version output, its man
// page and its installed copy at once. The set of installed paths in the last test is written out
// by hand and has to grow with it. Programs and tools run through run_in in temporary directories,
// and the man pages come from ROM_BUILD_DIR, so the build has to be finished before the tests
// start.
const char* const programs[]{"fillgen", "romswap", "brampatch", "bramdump"};

TEST(Conventions, EveryProgramPrintsItsVersion) {
    // With an empty version the exact comparison below would still accept a bare "fillgen " line,
    // so this stops the test first.
    ASSERT_STRNE(project_version, "");
    for (const char* program : programs) {
        for (const char* flag : {"-V", "--version"}) {
            SCOPED_TRACE(std::string(program) + " " + flag);
            const temp_dir dir;
            const run_result r = run_in(dir, program_path(program), {flag});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, std::string(program) + " " + project_version + "\n");
            EXPECT_EQ(r.err, "");
            // The directory is new for each flag, so a file found here would come from this run:
            // asking for the version must write nothing.
            EXPECT_EQ(listing(dir), std::set<std::string>{});
        }
    }
}

// The lines man prints for page, and its warnings.
run_result render(const fs::path& page) {
    const temp_dir dir;
    // The fixed width keeps line breaks independent of the terminal, and the empty
    // MAN_KEEP_FORMATTING lets man drop bold and underline codes, which would otherwise split the
    // words searched for. -l takes the page as a file path instead of looking it up by name.
    return run_in(dir, "/usr/bin/env",
                  {"MANWIDTH=80", "MAN_KEEP_FORMATTING=", "man", "-l", "--warnings", page.string()});
}

TEST(Conventions, ManPagesRenderWithoutWarnings) {
    if (!fs::exists("/usr/bin/man")) GTEST_SKIP() << "man is not installed";
    for (const char* program : programs) {
        SCOPED_TRACE(program);
        const fs::path page = fs::path(ROM_BUILD_DIR) / "man" / (std::string(program) + ".1");
        ASSERT_TRUE(fs::exists(page));
        const run_result r = render(page);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("NAME\n       " + std::string(program) + " "), std::string::npos);
        EXPECT_NE(r.out.find(std::string("ice40rom ") + project_version), std::string::npos);
        for (const char* flag : {"-V, --version", "EXIT STATUS"})
            EXPECT_NE(r.out.find(flag), std::string::npos) << flag;
    }
}

// Whether an ELF file still carries a symbol table section.
bool has_symbol_table(const fs::path& file) {
    const bytes elf = read_file(file);
    const std::string text(elf.begin(), elf.end());
    // The length is given because the literal holds a NUL: seven characters and the NUL make 8.
    // Without it the string would end at ".symtab" and also match longer names such as
    // ".symtab_shndx".
    return text.find(std::string(".symtab\0", 8)) != std::string::npos;
}

TEST(Conventions, InstallPutsStrippedProgramsAndManPages) {
    const temp_dir prefix;
    const temp_dir dir;
    const run_result r =
        run_in(dir, ROM_CMAKE, {"--install", ROM_BUILD_DIR, "--prefix", prefix.path.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> installed;
    for (const auto& entry : fs::recursive_directory_iterator(prefix.path))
        if (entry.is_regular_file()) installed.insert(entry.path().lexically_relative(prefix.path).string());
    // Whole sets are compared, so an extra installed file fails just as a missing one does.
    EXPECT_EQ(installed, (std::set<std::string>{"bin/bramdump", "bin/brampatch", "bin/fillgen", "bin/romswap",
                                                "share/doc/ice40rom/LICENSE", "share/man/man1/bramdump.1",
                                                "share/man/man1/brampatch.1", "share/man/man1/fillgen.1",
                                                "share/man/man1/romswap.1"}));
    for (const char* program : programs) {
        SCOPED_TRACE(program);
        const fs::path installed_program = prefix.path / "bin" / program;
        // The build's own copy must have the table, or the next check would pass even if
        // installing stripped nothing.
        EXPECT_TRUE(has_symbol_table(program_path(program)));
        EXPECT_FALSE(has_symbol_table(installed_program));
        const run_result version = run_in(dir, installed_program.string(), {"--version"});
        EXPECT_EQ(version.out, std::string(program) + " " + project_version + "\n");
        EXPECT_EQ(read_file(prefix.path / "share/man/man1" / (std::string(program) + ".1")),
                  read_file(fs::path(ROM_BUILD_DIR) / "man" / (std::string(program) + ".1")));
    }
}

}  // namespace
