/*
 * Runs a program as a child process inside a temporary directory and hands back its exit status
 * and output for tests to compare. run_in and run_in_to both go through run_with, which forks,
 * redirects the standard streams to files in a second temporary directory, and reads them once the
 * child has ended. Around that are helpers that write and read files as bytes, and dir_state,
 * which turns a directory tree into text so that a snapshot before a run can be compared with one
 * after it. Failures of the harness itself mostly throw, while differences in a program's
 * behaviour become gtest expectations.
 */
#include "harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "pattern.h"

namespace fs = std::filesystem;

temp_dir::temp_dir() {
    std::string templ = (fs::temp_directory_path() / "romtest.XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer;
    // afterwards templ holds the real name.
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path = templ;
}

temp_dir::~temp_dir() {
    std::error_code ec;
    // The error_code form doesn't throw for a failed removal, which in a destructor would end the
    // test program.
    fs::remove_all(path, ec);
}

void temp_dir::write(const std::string& name, const bytes& content) const {
    std::ofstream f(path / name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    // Also catches a failed open, for example when name lies in a directory that doesn't exist.
    if (!f) throw std::runtime_error("cannot write " + name);
}

void temp_dir::write_text(const std::string& name, const std::string& content) const {
    write(name, bytes(content.begin(), content.end()));
}

bytes temp_dir::read(const std::string& name) const { return read_file(path / name); }

// symlink_status looks at the entry itself, so a dangling link counts as existing.
bool temp_dir::exists(const std::string& name) const { return fs::exists(fs::symlink_status(path / name)); }

bytes read_file(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path.string());
    // Stream buffer iterators copy bytes unformatted, whitespace included; an empty file gives an
    // empty vector.
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Looks at one level: a subdirectory appears by name, its contents don't.
std::set<std::string> listing(const temp_dir& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path)) names.insert(entry.path().filename().string());
    return names;
}

namespace {
std::string slurp(const fs::path& path) {
    const bytes b = read_file(path);
    return std::string(b.begin(), b.end());
}

// Runs program with its standard output captured, or sent to out_fd when
// that is a descriptor.
run_result run_with(const temp_dir& dir, const std::string& program, const std::vector<std::string>& args,
                    int out_fd) {
    // Captures go to a sibling directory so that the run's own directory holds
    // only what the program made.
    const temp_dir capture;
    const fs::path out_path = capture.path / "stdout";
    const fs::path err_path = capture.path / "stderr";

    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer into argv_strings, which must not change or go away before execv. The
    // closing null pointer is how execv finds the end.
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The child leaves with _exit so that it doesn't run the parent's exit handlers or flush
        // its copied stdio buffers. A test sees 126 when this setup fails and 127 when the program
        // can't be started.
        if (in < 0 || out < 0 || err < 0 || chdir(dir.path.c_str()) != 0) _exit(126);
        dup2(in, 0);
        // The capture file is created even when out_fd is used, so reading it back below yields an
        // empty string.
        dup2(out_fd >= 0 ? out_fd : out, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int wstatus = 0;
    // The captures are read after this wait, when the child has finished writing. Being files, not
    // pipes, they need no reader while it runs.
    waitpid(pid, &wstatus, 0);
    run_result result;
    // A program killed by SIGABRT, signal 6, gives 134.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.out = slurp(out_path);
    result.err = slurp(err_path);
    return result;
}
}  // namespace

run_result run_in(const temp_dir& dir, const std::string& program, const std::vector<std::string>& args) {
    return run_with(dir, program, args, -1);
}

run_result run_in_to(const temp_dir& dir, const std::string& program, const std::vector<std::string>& args,
                     int out_fd) {
    return run_with(dir, program, args, out_fd);
}

std::map<std::string, std::string> dir_state(const temp_dir& dir) {
    std::map<std::string, std::string> state;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path)) {
        const std::string name = entry.path().lexically_relative(dir.path).string();
        struct stat st {};
        if (lstat(entry.path().c_str(), &st) != 0) throw std::runtime_error("lstat failed: " + name);
        // The longest file line, with ten-digit ids and a 19-digit size, takes 75 characters.
        char line[128];
        // Links come first and are recorded by target, since read_file would follow them.
        if (S_ISLNK(st.st_mode)) {
            state[name] = "link -> " + fs::read_symlink(entry.path()).string();
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // Just the permission bits, as a directory's size may change with its entries.
            std::snprintf(line, sizeof line, "dir %04o", static_cast<unsigned>(st.st_mode & 07777));
        } else {
            // FNV-1a: enough to tell changed contents apart in a test's message.
            uint64_t hash = 0xcbf29ce484222325u;
            for (const uint8_t b : read_file(entry.path())) hash = (hash ^ b) * 0x100000001b3u;
            std::snprintf(line, sizeof line, "file %04o %u:%u %lld bytes #%016llx",
                          static_cast<unsigned>(st.st_mode & 07777), static_cast<unsigned>(st.st_uid),
                          static_cast<unsigned>(st.st_gid), static_cast<long long>(st.st_size),
                          static_cast<unsigned long long>(hash));
        }
        state[name] = line;
    }
    return state;
}

// run_with changes directory before execv, so ROM_BIN_DIR has to be an absolute path.
std::string program_path(const std::string& name) { return std::string(ROM_BIN_DIR) + "/" + name; }

fs::path data_path(const std::string& relative) { return fs::path(ROM_DATA_DIR) / relative; }

bytes sample_rom_image() { return read_file(fs::path(ROM_EXAMPLES_DIR) / "sample-rom.bin"); }

bytes pattern_bytes() {
    const auto image = fill_bytes();
    return bytes(image.begin(), image.end());
}

// Inputs must be written before the call, because the snapshot is taken on entry.
void expect_refused(const temp_dir& dir, const std::string& program, const std::vector<std::string>& args,
                    const std::string& err) {
    const auto before = dir_state(dir);
    const run_result r = run_in(dir, program, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.out, "");
    expect_nothing_written(dir, before);
}

void expect_nothing_written(const temp_dir& dir, const std::map<std::string, std::string>& before) {
    // Comparing whole maps lets gtest print both states, which shows the entry that differs.
    EXPECT_EQ(dir_state(dir), before);
}
