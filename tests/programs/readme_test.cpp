// The README's commands, run as it gives them. Every command line of its
// code blocks belongs to a section one case below runs: in a temporary
// directory holding what the text before the commands says is there, each
// line through the shell, with the programs on PATH and a stand-in iceprog
// that takes only a whole configuration stream (bramdump reads it to its
// wakeup command). The example designs are built by the toolchain where
// yosys, nextpnr-ice40 and icepack are installed; elsewhere the committed
// bitstream built from the same fill stands in for their three lines. What
// the commands write is held to the committed rebuilds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "harness.h"
#include "image-file.h"
#include "pattern.h"

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A README line given to a shell, and the section it stands in.
struct readme_command {
    std::string section;
    std::string line;
};

const char* const command_words[]{"fillgen", "romswap",       "bramdump",   "brampatch",
                                  "yosys",   "nextpnr-ice40", "icepack",    "iceprog",
                                  "cmake",   "./run-example", "./run-tests"};

// Every line of the README's code blocks (indented by four blanks or more,
// where its prose is indented by three at most), a line ending in a
// backslash joined to the next.
std::vector<readme_command> readme_commands() {
    std::istringstream text(read_text(fs::path(ROM_SOURCE_DIR) / "README.md"));
    std::vector<readme_command> commands;
    std::string section;
    std::string pending;
    for (std::string line; std::getline(text, line);) {
        if (line.starts_with("#")) section = line.substr(line.find(' ') + 1);
        if (!line.starts_with("    ") && pending.empty()) continue;
        const std::string code = line.substr(line.find_first_not_of(' '));
        if (code.ends_with("\\")) {
            pending += code.substr(0, code.size() - 1);
            continue;
        }
        commands.push_back({section, pending + code});
        pending.clear();
    }
    return commands;
}

bool is_toolchain(const std::string& line) {
    return line.starts_with("yosys ") || line.starts_with("nextpnr-ice40 ") || line.starts_with("icepack ");
}

#ifdef ROM_HAVE_TOOLCHAIN
constexpr bool have_toolchain = true;
#else
constexpr bool have_toolchain = false;
#endif

// How one section's commands run: what the directory holds before them, and
// what is checked after each command and at the end.
struct readme_case {
    std::string section;
    const char* pair;                   // in tests/data: its top.bin stands in for the toolchain's
    std::vector<const char*> examples;  // copied from examples/
    std::function<void(const temp_dir&)> setup;
    std::function<void(const temp_dir&, const std::string& line)> after_each = nullptr;
    std::function<void(const temp_dir&)> after_all = nullptr;
};

bytes fill(uint32_t depth, uint32_t width, uint32_t seed) { return fill_image({depth, width}, seed); }

// A case's directory, the stand-in iceprog beside it, and each command run.
void run_case(const readme_case& c, const std::vector<readme_command>& commands) {
    SCOPED_TRACE(c.section);
    const temp_dir tools;
    tools.write_text("iceprog", "#!/bin/sh\nexec '" + program_path("bramdump") + "' \"$@\" >/dev/null\n");
    fs::permissions(tools.path / "iceprog", fs::perms(0755));
    const std::string path = "PATH=" + tools.path.string() + ":" +
                             fs::path(program_path("romswap")).parent_path().string() + ":" +
                             (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");

    const temp_dir dir;
    for (const char* file : c.examples)
        fs::copy_file(fs::path(ROM_SOURCE_DIR) / "examples" / file, dir.path / file);
    if (!have_toolchain) dir.write("top.bin", read_file(data_path(std::string(c.pair) + "/top.bin")));
    c.setup(dir);
    int run = 0;
    for (const readme_command& command : commands) {
        if (command.section != c.section) continue;
        if (is_toolchain(command.line) && !have_toolchain) continue;
        SCOPED_TRACE(command.line);
        const run_result r = run_in(dir, "/usr/bin/env", {path, "/bin/sh", "-c", command.line});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        if (c.after_each) c.after_each(dir, command.line);
        ++run;
    }
    EXPECT_GT(run, 0) << "no README command in this section";
    if (c.after_all) c.after_all(dir);
}

// Whether top.bin is the committed pair's: then its rebuild is known.
bool top_is_committed(const temp_dir& dir, const char* pair) {
    return dir.read("top.bin") == read_file(data_path(std::string(pair) + "/top.bin"));
}

TEST(Readme, EveryCommandIsRun) {
    const std::vector<readme_command> commands = readme_commands();
    ASSERT_FALSE(commands.empty());

    const char* own = "Your own design: fill, build, patch, load";
    const char* shapes = "Other shapes and several ROMs";
    const char* loop = "A firmware team's loop: build once, keep the map";
    // Every patch of the sample writes the same new.bin, whatever form it is given in.
    auto first_patch = std::make_shared<bytes>();
    const std::vector<readme_case> cases{
        {own,
         "rom2048-up5k",
         {"sync_rom.v", "rom2048.v", "up5k.pcf"},
         [](const temp_dir& dir) {
             const bytes sample = sample_rom_image();
             const rom_geometry g{2048, 32};
             dir.write("firmware.bin", sample);
             dir.write("firmware.elf",
                       write_image(image_format::elf, sample, g, {image_format::elf, 0x80000000}));
             dir.write("firmware.mem", write_image(image_format::readmemb, sample, g));
         },
         [first_patch](const temp_dir& dir, const std::string& line) {
             if (!line.starts_with("romswap") || line.find("-o -") != std::string::npos ||
                 line.find("--check") != std::string::npos)
                 return;
             if (first_patch->empty()) *first_patch = dir.read("new.bin");
             EXPECT_TRUE(dir.read("new.bin") == *first_patch);
             if (top_is_committed(dir, "rom2048-up5k")) {
                 EXPECT_TRUE(dir.read("new.bin") == read_file(data_path("rom2048-up5k/rebuilt.bin")));
             }
         },
         [first_patch](const temp_dir& dir) {
             EXPECT_FALSE(first_patch->empty());
             EXPECT_TRUE(dir.exists("rom.hex"));
         }},
        {shapes,
         "tworoms-up5k",
         {"sized_rom.v", "two_roms.v"},
         [](const temp_dir& dir) {
             dir.write("font.bin", fill(4096, 8, 0x9E3779B9));
             dir.write("firmware.bin", fill(1024, 32, 0x7F4A7C15));
         },
         nullptr,
         [](const temp_dir& dir) {
             ASSERT_TRUE(dir.exists("new.bin"));
             if (top_is_committed(dir, "tworoms-up5k")) {
                 EXPECT_TRUE(dir.read("new.bin") == read_file(data_path("tworoms-up5k/rebuilt.bin")));
             }
         }},
        {loop,
         "tworoms-up5k",
         {},
         [](const temp_dir& dir) {
             dir.write("top.bin", read_file(data_path("tworoms-up5k/top.bin")));
             dir.write("font.bin", fill(4096, 8, 0x9E3779B9));
             dir.write("fw-v1.bin", fill(1024, 32, 0x7F4A7C15));
             dir.write("fw-v2.bin", fill(1024, 32, 5));
         },
         nullptr,
         [](const temp_dir& dir) {
             EXPECT_TRUE(dir.read("v1.bin") == read_file(data_path("tworoms-up5k/rebuilt.bin")));
             EXPECT_TRUE(dir.read("font-now.bin") == dir.read("font.bin"));
             EXPECT_TRUE(dir.read("fw-now.hex") ==
                         write_image(image_format::readmemh, fill(1024, 32, 5), {1024, 32}));
         }},
    };
    for (const readme_case& c : cases) run_case(c, commands);

    // The set-up commands are what CI itself runs: run-tests runs
    // ./run-example both ways and is .ci/run's whole job; run-example
    // configures and builds the programs as the README does, and the
    // conventions test installs them with a prefix of its own.
    struct run_elsewhere {
        const char* file;       // which runs the command
        const char* run_there;  // as it stands there
    };
    const std::map<std::string, run_elsewhere> run_by_ci{
        {"./run-example", {"run-tests", "./run-example >"}},
        {"./run-example --build", {"run-tests", "./run-example --build"}},
        {"./run-tests", {".ci/run", "exec ./run-tests"}},
        {"cmake -S . -B build && cmake --build build -j", {"run-example", "cmake -S . -B build >"}},
        {"cmake --install build --prefix /usr/local",
         {"tests/programs/conventions_test.cpp", "{\"--install\", ROM_BUILD_DIR, \"--prefix\""}},
    };
    for (const readme_command& command : commands) {
        SCOPED_TRACE(command.section + ": " + command.line);
        const std::string program = command.line.substr(0, command.line.find(' '));
        EXPECT_NE(std::find(std::begin(command_words), std::end(command_words), program),
                  std::end(command_words))
            << "a command this test does not know";
        bool covered = false;
        for (const readme_case& c : cases) covered = covered || c.section == command.section;
        if (covered) continue;
        std::string line = command.line.substr(0, command.line.find(" #"));
        line.erase(line.find_last_not_of(' ') + 1);
        const auto ci = run_by_ci.find(line);
        ASSERT_NE(ci, run_by_ci.end()) << "a README command that nothing runs";
        EXPECT_NE(read_text(fs::path(ROM_SOURCE_DIR) / ci->second.file).find(ci->second.run_there),
                  std::string::npos)
            << ci->second.file;
    }
}

}  // namespace
