// End-to-end test harness: runs one of the real programs in a fresh temporary
// directory and captures its standard output, standard error and exit status,
// with helpers to write input files and read output files as bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <map>
#include <string>
#include <vector>

using bytes = std::vector<uint8_t>;

struct run_result {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

// A temporary directory removed with everything in it at the end of the test.
struct temp_dir {
    std::filesystem::path path;
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    void write(const std::string& name, const bytes& content) const;
    void write_text(const std::string& name, const std::string& content) const;
    [[nodiscard]] bytes read(const std::string& name) const;
    [[nodiscard]] bool exists(const std::string& name) const;
};

// The names in dir, sorted.
[[nodiscard]] std::set<std::string> listing(const temp_dir& dir);

// Every entry under dir, links not followed, as one line each that a test can
// compare before and after a run: "file 0644 0:0 8192 bytes #<hash>",
// "link -> target", "dir 0755".
[[nodiscard]] std::map<std::string, std::string> dir_state(const temp_dir& dir);

// Expects every entry of dir as it was in before, dir_state's reading of it
// ahead of the runs: no output written, no temporary file left, no input
// changed.
void expect_nothing_written(const temp_dir& dir, const std::map<std::string, std::string>& before);

// Runs program with args in dir; stdin is /dev/null.
[[nodiscard]] run_result run_in(const temp_dir& dir, const std::string& program,
                                const std::vector<std::string>& args = {});

// As run_in, with standard output the descriptor out_fd (out stays empty).
[[nodiscard]] run_result run_in_to(const temp_dir& dir, const std::string& program,
                                   const std::vector<std::string>& args, int out_fd);

// Runs program with args in dir and expects a refusal: exit status 1, err on
// standard error, nothing on standard output, and every entry of dir as it
// was (no output written, no temporary file left).
void expect_refused(const temp_dir& dir, const std::string& program, const std::vector<std::string>& args,
                    const std::string& err);

// One case of a table of refusals end to end: its name, the bitstream the
// case writes as TOP, the program's arguments and its whole standard error,
// for expect_refused.
struct refusal_case {
    const char* name;
    bytes top;
    std::vector<std::string> args;
    std::string err;
};

[[nodiscard]] bytes read_file(const std::filesystem::path& path);

// Paths of the built programs and of the committed test data.
[[nodiscard]] std::string program_path(const std::string& name);
[[nodiscard]] std::filesystem::path data_path(const std::string& relative);

// The pattern, the fill image fillgen writes by default, as bytes.
[[nodiscard]] bytes pattern_bytes();

// examples/sample-rom.bin: the new ROM image the example designs were rebuilt
// with (tests/data/*/rebuilt.bin).
[[nodiscard]] bytes sample_rom_image();
