// romswap's output file: refused when it is one of the inputs or another
// output, by the file each name reaches or will make, replaced with its old
// mode and owner, refused when the user may not write it, reached
// through a dangling link, written under names up to the file system's
// limit, written in place through standard output and other descriptors, and
// never left behind as a temporary file, even when the run is ended by a
// signal halfway through writing it (or two, from two threads, or one at
// random among eight; SIGKILL too while the file has no name, and wherever a
// new file is written) or while its temporary name is held; the signals end
// the run as before once it is written, and a file another program makes at
// the name meanwhile is left as it is. Both ways of writing it, an unnamed
// file and a named temporary file where the file system makes no unnamed
// ones or they cannot be linked, are taken.
#include "output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness.h"
#include "output-testing.h"

namespace fs = std::filesystem;

namespace {

const std::string romswap = program_path("romswap");
const bytes old_output{'o', 'l', 'd', '\n'};

bytes rebuilt() { return read_file(data_path("rom2048-hx1k/rebuilt.bin")); }

// The hx1k example and the sample image as top.bin and rom.bin, whose patch
// is rom2048-hx1k/rebuilt.bin.
void write_inputs(const temp_dir& dir) {
    dir.write("top.bin", read_file(data_path("rom2048-hx1k/top.bin")));
    dir.write("rom.bin", sample_rom_image());
}

TEST(RomswapSameFile, RefusesAnOutputThatIsAnInput) {
    struct same_file_case {
        std::vector<std::string> args;
        const char* err;
    };
    const same_file_case cases[]{
        {{"-o", "top.bin", "top.bin", "rom.bin"}, "romswap: top.bin is the same file as top.bin\n"},
        {{"-o", "rom.bin"}, "romswap: rom.bin is the same file as rom.bin\n"},
        {{"-o", "./top.bin"}, "romswap: ./top.bin is the same file as top.bin\n"},
        {{"-o", "link.bin"}, "romswap: link.bin is the same file as top.bin\n"},
        {{"-o", "hard.bin"}, "romswap: hard.bin is the same file as rom.bin\n"},
        {{"-o", "new.bin", "link.bin", "hard.bin"}, ""},
        {{"-o", "top.bin", "link.bin", "hard.bin"}, "romswap: top.bin is the same file as link.bin\n"},
    };
    for (const same_file_case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const temp_dir dir;
        write_inputs(dir);
        fs::create_symlink("top.bin", dir.path / "link.bin");
        fs::create_hard_link(dir.path / "rom.bin", dir.path / "hard.bin");
        auto before = dir_state(dir);
        std::vector<std::string> args{"-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const run_result r = run_in(dir, romswap, args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        if (*c.err == '\0') {
            // Inputs reached by links are read as any other.
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(dir.read("new.bin"), rebuilt());
            before.emplace("new.bin", dir_state(dir).at("new.bin"));
        } else {
            EXPECT_EQ(r.status, 1);
        }
        EXPECT_EQ(dir_state(dir), before);
    }
    // --check writes nothing, so any output name will do.
    const temp_dir dir;
    write_inputs(dir);
    const run_result r = run_in(dir, romswap, {"--check", "-q", "-o", "top.bin"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Two names of one file are one output, or an output and an input, before
// the file exists too: the same name spelled with ./, through a symbolic link
// to its directory, a dangling link and the name it points to. An input read
// from standard input, and a descriptor named by /dev/fd or /proc (a
// thread's directory too), are the file they have open. Each refused with
// nothing written; a character device (/dev/null) may take two outputs, and
// be an input too, which writing it does not empty.
TEST(RomswapSameFile, RefusesTwoNamesOfOneFileBeforeItExists) {
    const std::string run = quoted(romswap) + " -q ";
    struct name_case {
        std::string script;  // run by sh in the directory
        const char* err;
    };
    const name_case cases[]{
        {run + "-o new.bin --save-map ./new.bin", "romswap: new.bin is written twice\n"},
        {run + "-o real/x.bin --save-map alias/x.bin", "romswap: real/x.bin is written twice\n"},
        {run + "-o dangling --save-map target.bin", "romswap: dangling is written twice\n"},
        {run + "-o ./target.bin --save-map dangling", "romswap: ./target.bin is written twice\n"},
        {run + "--map two.map --extract two.bin ex.bin ./ex.bin", "romswap: ex.bin is written twice\n"},
        {run + "--map two.map --extract two.bin real/ex.bin alias/ex.bin",
         "romswap: real/ex.bin is written twice\n"},
        {run + "-o rom.bin top.bin alias/../rom.bin",
         "romswap: rom.bin is the same file as alias/../rom.bin\n"},
        {run + "--map - --check --save-map two.map two.bin < two.map",
         "romswap: two.map is the same file as -\n"},
        {run + "-o /dev/fd/3 3>>top.bin", "romswap: /dev/fd/3 is the same file as top.bin\n"},
        {run + "-o /proc/self/fd/3 3>>top.bin", "romswap: /proc/self/fd/3 is the same file as top.bin\n"},
        {run + "-o /proc/thread-self/fd/3 3>>top.bin",
         "romswap: /proc/thread-self/fd/3 is the same file as top.bin\n"},
        {run + "-o /dev/null --save-map /dev/null", ""},
        {run + "-o - --save-map /dev/stdout > /dev/null", ""},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.script);
        const temp_dir dir;
        write_inputs(dir);
        dir.write("two.bin", read_file(data_path("tworoms-up5k/top.bin")));
        fs::create_directory(dir.path / "real");
        fs::create_directory_symlink("real", dir.path / "alias");
        fs::create_symlink("target.bin", dir.path / "dangling");
        const std::vector<std::string> check{"--check", "-q",   "--save-map", "two.map", "two.bin",
                                             "-g",      "4096x8", "-s",       "1",       "font",
                                             "-g",      "1024x32", "-s",      "2",       "fw"};
        ASSERT_EQ(run_in(dir, romswap, check).status, 0);
        const auto before = dir_state(dir);
        const run_result r = run_in(dir, "/bin/sh", {"-c", c.script});
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, *c.err == '\0' ? 0 : 1);
        expect_nothing_written(dir, before);
    }
    // A device as an input and as the output is read as any image is, not
    // refused as the output.
    const temp_dir dir;
    write_inputs(dir);
    const run_result device = run_in(dir, romswap, {"-q", "-o", "/dev/null", "top.bin", "/dev/null"});
    const run_result elsewhere = run_in(dir, romswap, {"-q", "-o", "new.bin", "top.bin", "/dev/null"});
    EXPECT_EQ(device.err, elsewhere.err);
    EXPECT_EQ(device.status, elsewhere.status);
}

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// A replaced output keeps its permission bits, set-user-ID, set-group-ID and
// sticky included, and its owner and group where the process may give them
// (root may give any).
TEST(RomswapOutputFile, KeepsTheModeAndOwnerOfTheFileItReplaces) {
    for (const mode_t mode : {0600, 0640, 0444, 0755, 04755, 02755, 01644, 07755}) {
        SCOPED_TRACE(mode);
        const temp_dir dir;
        write_inputs(dir);
        dir.write("new.bin", old_output);
        const bool root = geteuid() == 0;
        // The owner first: changing it clears the set-ID bits.
        if (root) {
            ASSERT_EQ(chown((dir.path / "new.bin").c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(chmod((dir.path / "new.bin").c_str(), mode), 0);
        ASSERT_EQ(mode_of(dir.path / "new.bin"), mode);
        const run_result r = run_in(dir, romswap, {"-q"});
        // A file without write permission is replaced only by root, as cp would.
        if (!root && mode == 0444) continue;
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(dir.read("new.bin"), rebuilt());
        EXPECT_EQ(mode_of(dir.path / "new.bin"), mode);
        if (root) {
            struct stat st {};
            ASSERT_EQ(stat((dir.path / "new.bin").c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, 65534u);
            EXPECT_EQ(st.st_gid, 65534u);
        }
    }
}

// romswap run as a user who may write the directory but not new.bin.
run_result run_as_other_user(const temp_dir& dir, const std::vector<std::string>& args) {
    if (geteuid() != 0) return run_in(dir, romswap, args);
    std::vector<std::string> wrapped{"--reuid=65534", "--regid=65534", "--clear-groups", romswap};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    return run_in(dir, "/usr/bin/setpriv", wrapped);
}

TEST(RomswapOutputFile, RefusesAFileTheUserMayNotWrite) {
    if (geteuid() == 0 && !fs::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "setpriv is needed to run as another user";
    const temp_dir dir;
    write_inputs(dir);
    dir.write("new.bin", old_output);
    ASSERT_EQ(chmod((dir.path / "new.bin").c_str(), 0444), 0);
    // Anyone may create and rename files in the directory.
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    const auto before = dir_state(dir);
    const run_result r = run_as_other_user(dir, {});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "new.bin: Permission denied\n");
    expect_nothing_written(dir, before);
}

// A symbolic link is followed to its end, which need not exist yet: the file
// is made there and the links stay as they were.
TEST(RomswapOutputFile, FollowsLinksToAFileThatIsNotThere) {
    struct link_case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // link name, target
        const char* made;                                        // the file written, or null
        const char* err;
    };
    const link_case cases[]{
        {"dangling relative link", {{"new.bin", "out/made.bin"}}, "out/made.bin", ""},
        {"chain of links", {{"new.bin", "out/step"}, {"out/step", "made.bin"}}, "out/made.bin", ""},
        {"link into a missing directory",
         {{"new.bin", "nowhere/made.bin"}},
         nullptr,
         "new.bin: cannot create a temporary file beside it: No such file or directory\n"},
        {"loop",
         {{"new.bin", "out/loop"}, {"out/loop", "../new.bin"}},
         nullptr,
         "new.bin: Too many levels of symbolic links\n"},
    };
    for (const link_case& c : cases) {
        SCOPED_TRACE(c.name);
        const temp_dir dir;
        write_inputs(dir);
        fs::create_directory(dir.path / "out");
        for (const auto& [link, target] : c.links) fs::create_symlink(target, dir.path / link);
        auto expected = dir_state(dir);
        const run_result r = run_in(dir, romswap, {"-q"});
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.made ? 0 : 2);
        if (c.made) {
            EXPECT_EQ(dir.read(c.made), rebuilt());
            expected.emplace(c.made, dir_state(dir).at(c.made));
        }
        EXPECT_EQ(dir_state(dir), expected);
    }
    // An absolute link, to a directory elsewhere.
    const temp_dir dir;
    const temp_dir elsewhere;
    write_inputs(dir);
    fs::create_symlink(elsewhere.path / "made.bin", dir.path / "new.bin");
    const run_result r = run_in(dir, romswap, {"-q"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(elsewhere.read("made.bin"), rebuilt());
    EXPECT_TRUE(fs::is_symlink(dir.path / "new.bin"));
}

// The temporary name adds 8 characters, ".NAME.XXXXXX"; for the longest
// names it is cut short so that every name the file system takes can be written.
TEST(RomswapOutputFile, WritesNamesUpToTheFileSystemsLimit) {
    const long name_max = pathconf(fs::temp_directory_path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(name_max, 16);
    for (const long length : {name_max - 8, name_max - 7, name_max}) {
        SCOPED_TRACE(length);
        const temp_dir dir;
        write_inputs(dir);
        const std::string name(static_cast<std::size_t>(length), 'n');
        auto expected = dir_state(dir);
        const run_result r = run_in(dir, romswap, {"-q", "-o", name});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(dir.read(name), rebuilt());
        expected.emplace(name, dir_state(dir).at(name));
        EXPECT_EQ(dir_state(dir), expected);
    }
    // One character more the file system refuses; nothing is left behind.
    const temp_dir dir;
    write_inputs(dir);
    const auto before = dir_state(dir);
    const std::string name(static_cast<std::size_t>(name_max + 1), 'n');
    const run_result r = run_in(dir, romswap, {"-q", "-o", name});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, name + ": cannot replace it: File name too long\n");
    expect_nothing_written(dir, before);
}

// The rename gives the name a new file: another hard link to the old one
// keeps the old contents.
TEST(RomswapOutputFile, AHardLinkKeepsTheOldContents) {
    const temp_dir dir;
    write_inputs(dir);
    dir.write("new.bin", old_output);
    fs::create_hard_link(dir.path / "new.bin", dir.path / "other.bin");
    const run_result r = run_in(dir, romswap, {"-q"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("new.bin"), rebuilt());
    EXPECT_EQ(dir.read("other.bin"), old_output);
    EXPECT_EQ(fs::hard_link_count(dir.path / "other.bin"), 1u);
}

// A new output gets 0666 less the umask, as cp and the shell's > give it,
// not the 0600 of the temporary file it was written as.
TEST(RomswapOutputFile, ANewFileTakesItsModeFromTheUmask) {
    for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{022, 0644}, {077, 0600}, {0, 0666}}) {
        SCOPED_TRACE(mask);
        const temp_dir dir;
        write_inputs(dir);
        const mode_t old_mask = umask(mask);
        const run_result r = run_in(dir, romswap, {"-q"});
        umask(old_mask);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(dir.read("new.bin"), rebuilt());
        EXPECT_EQ(mode_of(dir.path / "new.bin"), mode);
    }
}

// Standard output, and every name of a descriptor the process has open, is
// written through the descriptor where it stands: what the file held before
// stays, nothing is renamed over it, and a pipe gets the whole stream.
TEST(RomswapOutputFile, WritesStandardOutputAndOpenDescriptorsInPlace) {
    const std::string run = quoted(romswap) + " -q -o ";
    struct descriptor_case {
        const char* name;
        std::string script;  // run by sh in the directory
        const char* file;    // what it writes
        std::string before;  // the bytes the script puts ahead of the stream
    };
    const descriptor_case cases[]{
        {"-o - into a pipe", run + "- | cat > out.bin", "out.bin", ""},
        {"/dev/stdout into a pipe", run + "/dev/stdout | cat > out.bin", "out.bin", ""},
        {"/dev/stdout after a header", "{ echo HEADER; " + run + "/dev/stdout; } > out.bin", "out.bin",
         "HEADER\n"},
        {"/dev/stdout appended", "echo EARLIER > out.bin; " + run + "/dev/stdout >> out.bin", "out.bin",
         "EARLIER\n"},
        {"/dev/fd/3", "{ echo HEADER >&3; " + run + "/dev/fd/3; } 3> out.bin", "out.bin", "HEADER\n"},
        {"/proc/self/fd/4", "{ echo HEADER >&4; " + run + "/proc/self/fd/4; } 4> out.bin", "out.bin",
         "HEADER\n"},
        {"/proc/thread-self/fd/4", "{ echo HEADER >&4; " + run + "/proc/thread-self/fd/4; } 4> out.bin",
         "out.bin", "HEADER\n"},
        {"a link to /dev/stdout", "ln -s /dev/stdout link; { echo HEADER; " + run + "link; } > out.bin",
         "out.bin", "HEADER\n"},
        // The reader is stopped when romswap fails, so that the case ends also
        // when romswap never opened the pipe.
        {"a named pipe", "mkfifo fifo; cat fifo > out.bin & " + run + "fifo || kill $!; wait", "out.bin", ""},
    };
    for (const descriptor_case& c : cases) {
        SCOPED_TRACE(c.name);
        const temp_dir dir;
        write_inputs(dir);
        const run_result r = run_in(dir, "/bin/sh", {"-c", c.script});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        bytes expected(c.before.begin(), c.before.end());
        const bytes stream = rebuilt();
        expected.insert(expected.end(), stream.begin(), stream.end());
        EXPECT_TRUE(dir.read(c.file) == expected);
        // Nothing else is made: no new.bin, no temporary file.
        for (const std::string& name : listing(dir))
            EXPECT_TRUE(name == "top.bin" || name == "rom.bin" || name == "out.bin" || name == "link" ||
                        name == "fifo")
                << name;
    }
}

// A named pipe whose reader is already there is written in place: the
// reader gets the whole stream and the name is still the pipe, not a file
// renamed over it.
TEST(RomswapOutputFile, WritesANamedPipeInPlace) {
    const temp_dir dir;
    write_inputs(dir);
    const fs::path fifo = dir.path / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The stream fits in the pipe's buffer, so the run need not wait for reads.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const run_result r = run_in(dir, romswap, {"-q", "-o", "fifo"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    bytes got;
    uint8_t block[4096];
    for (ssize_t n; (n = read(reader, block, sizeof block)) > 0;) got.insert(got.end(), block, block + n);
    close(reader);
    EXPECT_TRUE(got == rebuilt());
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(listing(dir), (std::set<std::string>{"fifo", "rom.bin", "top.bin"}));
}

// With the stream on standard output, the report goes to standard error.
TEST(RomswapOutputFile, ReportsOnStandardErrorWhenTheStreamIsOnStandardOutput) {
    const temp_dir dir;
    write_inputs(dir);
    const run_result quiet = run_in(dir, romswap, {"-q"});
    ASSERT_EQ(quiet.status, 0);
    const run_result reported = run_in(dir, romswap, {});
    ASSERT_EQ(reported.status, 0);
    const run_result r = run_in(dir, "/bin/sh", {"-c", quoted(romswap) + " -o - > out.bin"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    std::string report = reported.out;
    report.replace(report.rfind("wrote new.bin"), std::string("wrote new.bin").size(), "wrote -");
    EXPECT_EQ(r.err, report);
    EXPECT_EQ(dir.read("out.bin"), rebuilt());
}

// "-" reads standard input as TOP, ROM or FROM, one of them at a time.
TEST(RomswapInput, ReadsStandardInputForOneOfTheInputs) {
    const std::string run = quoted(romswap) + " -q ";
    struct input_case {
        const char* name;
        std::string script;
        int status;
        const char* err;
    };
    const input_case cases[]{
        {"TOP", run + "- rom.bin < top.bin", 0, ""},
        {"ROM", "cat rom.bin | " + run + "top.bin -", 0, ""},
        {"FROM", "cat fill.bin | " + run + "--from - top.bin rom.bin", 0, ""},
        {"TOP and ROM both", run + "- - < top.bin", 1,
         "romswap: - (standard input) stands for more than one of TOP, ROM, FROM, MAP and LIST; give the "
         "others by name\n"},
        {"ROM and FROM both", run + "--from - top.bin - < rom.bin", 1,
         "romswap: - (standard input) stands for more than one of TOP, ROM, FROM, MAP and LIST; give the "
         "others by name\n"},
        {"TOP and LIST both", run + "--batch - - < top.bin", 1,
         "romswap: - (standard input) stands for more than one of TOP, ROM, FROM, MAP and LIST; give the "
         "others by name\n"},
        {"TOP that is the output, through standard input", run + "-o top.bin - rom.bin < top.bin", 1,
         "romswap: top.bin is the same file as -\n"},
    };
    for (const input_case& c : cases) {
        SCOPED_TRACE(c.name);
        const temp_dir dir;
        write_inputs(dir);
        dir.write("fill.bin", pattern_bytes());
        const auto before = dir_state(dir);
        const run_result r = run_in(dir, "/bin/sh", {"-c", c.script});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        if (c.status == 0) {
            EXPECT_EQ(dir.read("new.bin"), rebuilt());
        } else {
            expect_nothing_written(dir, before);
        }
    }
}

// Runs body in a child process with signal_number at its default action and
// no core files (a fault's signal dumps core). body calls its argument once
// it is ready for the signal, and then waits for it; ready checks what the
// directory holds (before the signal), the signal is sent, and the child's
// ending status returned.
int signalled_child(int signal_number, const std::function<void(const std::function<void()>&)>& body,
                    const std::function<void()>& ready) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        close(pipe_ends[0]);
        signal(signal_number, SIG_DFL);
        const struct rlimit no_core { 0, 0 };
        setrlimit(RLIMIT_CORE, &no_core);
        body([&] {
            const char go = 'x';
            if (write(pipe_ends[1], &go, 1) != 1) _exit(3);
        });
        for (;;) pause();
    }
    close(pipe_ends[1]);
    char go = 0;
    const bool said_ready = read(pipe_ends[0], &go, 1) == 1;
    close(pipe_ends[0]);
    EXPECT_TRUE(said_ready);
    if (said_ready) ready();
    kill(pid, said_ready ? signal_number : SIGKILL);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return status;
}

void expect_ended_by(int status, int signal_number) {
    EXPECT_TRUE(WIFSIGNALED(status));
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), signal_number);
    }
}

// Writes half of the file, flushed, says it is ready and waits for the signal.
void write_half_and_wait(const fs::path& target, const std::function<void()>& ready) {
    (void)write_output(target.string(), [&](output_stream& out) {
        const uint8_t half[]{'n', 'e'};
        (void)output_write(out, half, sizeof half);
        (void)output_flush(out);
        ready();
        for (;;) pause();
    });
}

// new.bin written by body(new.bin, ready) in a child, which signal_number
// ends once it is ready, with entries in the directory: the child is ended
// by the signal, and the directory holds the old new.bin alone.
void expect_old_output_after(int signal_number, std::size_t entries,
                             const std::function<void(const fs::path&, const std::function<void()>&)>& body) {
    const temp_dir dir;
    dir.write("new.bin", old_output);
    const auto before = dir_state(dir);
    const int status = signalled_child(
        signal_number, [&](const auto& ready) { body(dir.path / "new.bin", ready); },
        [&] { EXPECT_EQ(dir_state(dir).size(), entries); });
    expect_ended_by(status, signal_number);
    expect_nothing_written(dir, before);
}

// The ways of writing a regular file: an unnamed file, where the machine's
// file systems all make them, and a named temporary file, forced; during
// the write the unnamed file is in no directory.
struct write_path {
    const char* name;
    output_fallback fallback;
    std::size_t temps_seen;  // temporary files in the directory while it is written
};
constexpr write_path write_paths[]{
    {"unnamed file", output_fallback::none, 0},
    {"named temporary file", output_fallback::no_unnamed_files, 1},
};

// Every signal whose default action ends the process (a fault's too, as
// sent by kill); SIGKILL, which nothing catches, is among them only where
// the file has no name.
std::vector<int> ending_signals(const write_path& way) {
    std::vector<int> signals{SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2,  SIGALRM,
                             SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPIPE, SIGABRT,  SIGSEGV,
                             SIGBUS,  SIGPWR,  SIGSYS,    SIGTRAP, SIGIO,   SIGRTMIN, SIGRTMAX};
    if (way.temps_seen == 0) signals.push_back(SIGKILL);
    return signals;
}

// Halfway through writing, a signal that ends the run ends the process as
// it would have, and the old output is all that is there: the unnamed file
// goes with the process, a named temporary file is removed first.
TEST(RomswapOutputFile, AnEndingSignalLeavesNoTemporaryFile) {
    for (const write_path& way : write_paths) {
        for (const int signal_number : ending_signals(way)) {
            SCOPED_TRACE(std::string(way.name) + ", " + strsignal(signal_number));
            expect_old_output_after(signal_number, 1 + way.temps_seen,
                                    [&](const fs::path& target, const auto& ready) {
                                        force_output_fallback(way.fallback);
                                        write_half_and_wait(target, ready);
                                    });
        }
    }
}

// Two outputs written at once, from two threads, each halfway: the signal
// leaves neither temporary file, whichever thread takes it.
TEST(RomswapOutputFile, AnEndingSignalLeavesNoTemporaryFileOfAnyThread) {
    for (const write_path& way : write_paths) {
        for (const int signal_number : {SIGTERM, SIGINT, SIGRTMIN}) {
            SCOPED_TRACE(std::string(way.name) + ", " + strsignal(signal_number));
            const temp_dir dir;
            dir.write("a.bin", old_output);
            dir.write("b.bin", old_output);
            const auto before = dir_state(dir);
            const int status = signalled_child(
                signal_number,
                [&](const auto& ready) {
                    force_output_fallback(way.fallback);
                    guard_outputs_of_threads();
                    std::atomic<int> halfway{0};
                    auto half = [&](const char* name) {
                        write_half_and_wait(dir.path / name, [&] { ++halfway; });
                    };
                    std::thread a(half, "a.bin");
                    std::thread b(half, "b.bin");
                    while (halfway < 2) usleep(1000);
                    ready();
                    a.join();
                    b.join();
                },
                [&] { EXPECT_EQ(dir_state(dir).size(), 2 + 2 * way.temps_seen); });
            expect_ended_by(status, signal_number);
            expect_nothing_written(dir, before);
        }
    }
}

const bytes done{'n', 'e', 'w', '\n'};

// Writes done to target, replacing it, again and again, whatever the reason
// a write fails.
[[noreturn]] void replace_forever(const fs::path& target) {
    for (;;)
        (void)write_output(target.string(), done);
}

// Eight threads replace a file each, over and over, as a batch does, and an
// ending signal comes at a moment picked at random, a hundred times: it finds
// the threads anywhere, often one of them between the claim of a temporary
// name and its rename, yet leaves none of their temporary names, and every
// file whole, old or new. (A handler that let the other threads go on making
// names while it removed those it had seen left one within the first forty
// runs, mostly the first few.)
TEST(RomswapOutputFile, AnEndingSignalAtRandomLeavesNoTemporaryFileOfAnyThread) {
    std::mt19937 random(26);
    for (const write_path& way : write_paths) {
        SCOPED_TRACE(way.name);
        const temp_dir dir;
        std::set<std::string> files;
        for (int t = 0; t < 8; ++t) {
            files.insert("t" + std::to_string(t) + ".bin");
            dir.write("t" + std::to_string(t) + ".bin", old_output);
        }
        for (int run = 0; run < 100 && !testing::Test::HasFailure(); ++run) {
            const unsigned delay = std::uniform_int_distribution<unsigned>(0, 2000)(random);
            const int status = signalled_child(
                SIGINT,
                [&](const auto& ready) {
                    force_output_fallback(way.fallback);
                    guard_outputs_of_threads();
                    std::vector<std::thread> writers;
                    for (const std::string& name : files)
                        writers.emplace_back([&dir, name] { replace_forever(dir.path / name); });
                    ready();
                    for (std::thread& writer : writers) writer.join();
                },
                [&] { usleep(delay); });
            expect_ended_by(status, SIGINT);
            EXPECT_EQ(listing(dir), files) << "run " << run << ", " << delay << " us";
            for (const std::string& name : files) {
                const bytes content = dir.read(name);
                EXPECT_TRUE(content == old_output || content == done) << name;
            }
        }
    }
}

// Writes done to dir/new.bin whole, or ends the child with status 4.
void write_whole(const fs::path& target) {
    const std::string reason = write_output(target.string(), done);
    if (!reason.empty()) _exit(4);
}

// What the window's hook does in the child: see in_window.
std::function<void(const char*)> window_action;
void in_window(const char* temp) { window_action(temp); }

// The signal comes while the unnamed file's temporary name is held, its
// thread the only one: it is taken once the name is renamed over the
// output, which the process ends with, complete.
TEST(RomswapOutputFile, ASignalWhileTheNameIsHeldWaitsForTheRename) {
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGRTMIN}) {
        SCOPED_TRACE(strsignal(signal_number));
        const temp_dir dir;
        dir.write("new.bin", old_output);
        const int status = signalled_child(
            signal_number,
            [&](const auto& ready) {
                window_action = [&](const char*) {
                    ready();
                    // Blocked here, it stays pending until the window ends.
                    sigset_t pending;
                    do {
                        usleep(1000);
                        sigpending(&pending);
                    } while (sigismember(&pending, signal_number) != 1);
                };
                set_output_window_hook(in_window);
                write_whole(dir.path / "new.bin");
                _exit(5);  // the signal did not end it
            },
            // The temporary name and the old output.
            [&] { EXPECT_EQ(dir_state(dir).size(), 2u); });
        expect_ended_by(status, signal_number);
        EXPECT_EQ(listing(dir), std::set<std::string>{"new.bin"});
        EXPECT_EQ(dir.read("new.bin"), done);
    }
}

// With several threads, a signal taken by another thread while one holds a
// temporary name cannot wait for it; the handler removes the name, and the
// old output is all that is there.
TEST(RomswapOutputFile, ASignalToAnotherThreadRemovesTheNameHeld) {
    for (const int signal_number : {SIGTERM, SIGINT, SIGRTMIN}) {
        SCOPED_TRACE(strsignal(signal_number));
        expect_old_output_after(signal_number, 2, [&](const fs::path& target, const auto& ready) {
            guard_outputs_of_threads();
            window_action = [&](const char*) {
                ready();
                for (;;) pause();
            };
            set_output_window_hook(in_window);
            std::thread writer([&] { write_whole(target); });
            writer.join();
            _exit(5);
        });
    }
}

// SIGKILL, which nothing holds back or catches, at the last moment before
// the complete file takes its name: a new unnamed file, linked straight at
// its name, leaves nothing; a replaced file is whole, and the new one is left
// complete under its temporary name, as is a named temporary file.
TEST(RomswapOutputFile, SigkillLeavesATemporaryFileOnlyWhereOneIsNamed) {
    for (const write_path& way : write_paths) {
        for (const bool replacing : {false, true}) {
            SCOPED_TRACE(std::string(way.name) + (replacing ? ", replacing a file" : ", a new file"));
            const temp_dir dir;
            if (replacing) dir.write("new.bin", old_output);
            const int status = signalled_child(
                SIGKILL,
                [&](const auto& ready) {
                    force_output_fallback(way.fallback);
                    window_action = [&](const char*) {
                        ready();
                        for (;;) pause();
                    };
                    set_output_window_hook(in_window);
                    write_whole(dir.path / "new.bin");
                    _exit(5);
                },
                [] {});
            expect_ended_by(status, SIGKILL);
            const std::set<std::string> names = listing(dir);
            const bool named = replacing || way.temps_seen != 0;
            EXPECT_EQ(names.size(), std::size_t{replacing} + std::size_t{named});
            if (replacing) {
                EXPECT_EQ(dir.read("new.bin"), old_output);
            }
            for (const std::string& name : names) {
                if (name == "new.bin") continue;
                EXPECT_TRUE(name.starts_with(".new.bin.")) << name;
                EXPECT_EQ(dir.read(name), done);
            }
        }
    }
}

// Once the write is done, an ending signal still ends the process as it
// would have, and one that was ignored stays ignored. The unnamed file
// needs no handler, so a single thread's write installs none; the named
// temporary file's handler stays in place.
TEST(RomswapOutputFile, AfterTheWriteSignalsEndTheRunAsBefore) {
    for (const write_path& way : write_paths) {
        for (const int signal_number : {SIGINT, SIGTERM, SIGPIPE, SIGSEGV, SIGRTMAX}) {
            SCOPED_TRACE(std::string(way.name) + ", " + strsignal(signal_number));
            const temp_dir dir;
            const int status = signalled_child(
                signal_number,
                [&](const auto& ready) {
                    force_output_fallback(way.fallback);
                    write_whole(dir.path / "new.bin");
                    struct sigaction now {};
                    sigaction(signal_number, nullptr, &now);
                    if ((now.sa_handler == SIG_DFL) != (way.temps_seen == 0)) _exit(6);
                    ready();
                },
                [] {});
            expect_ended_by(status, signal_number);
            EXPECT_EQ(listing(dir), std::set<std::string>{"new.bin"});
            EXPECT_EQ(dir.read("new.bin"), done);
        }
        // SIGUSR1 ignored before the first write: it is still ignored after,
        // and SIGTERM ends the process.
        SCOPED_TRACE(way.name);
        const temp_dir dir;
        const int status = signalled_child(
            SIGTERM,
            [&](const auto& ready) {
                force_output_fallback(way.fallback);
                signal(SIGUSR1, SIG_IGN);
                write_whole(dir.path / "new.bin");
                raise(SIGUSR1);
                ready();
            },
            [] {});
        expect_ended_by(status, SIGTERM);
        EXPECT_EQ(dir.read("new.bin"), done);
    }
}

// Every way of writing a regular file, the fallbacks forced: the bytes of a
// large file, the old mode or the umask's, the longest name, and nothing else
// left in the directory. The writer's callback runs once on each: the file
// that cannot be linked is copied, not written again.
const write_path every_write_path[]{
    write_paths[0],
    write_paths[1],
    {"unnamed file that cannot be linked", output_fallback::no_links_to_unnamed_files, 0},
    {"unnamed file linked by its /proc entry", output_fallback::links_through_proc, 0},
};

bytes large_content() {
    bytes content(300000);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 7 ^ i >> 9);
    return content;
}

TEST(OutputWriter, WritesTheSameFileEveryWay) {
    const bytes content = large_content();
    const std::size_t name_max =
        static_cast<std::size_t>(pathconf(fs::temp_directory_path().c_str(), _PC_NAME_MAX));
    struct file_case {
        const char* name;
        std::string file;
        mode_t old_mode;  // 0: no file there before
        mode_t mode;
    };
    const file_case cases[]{
        {"new file", "new.bin", 0, 0644},
        {"replaced file", "new.bin", 0640, 0640},
        {"longest name", std::string(name_max, 'n'), 0604, 0604},
    };
    const mode_t old_mask = umask(022);
    for (const write_path& way : every_write_path) {
        force_output_fallback(way.fallback);
        for (const file_case& c : cases) {
            SCOPED_TRACE(std::string(way.name) + ", " + c.name);
            const temp_dir dir;
            if (c.old_mode != 0) {
                dir.write(c.file, old_output);
                EXPECT_EQ(chmod((dir.path / c.file).c_str(), c.old_mode), 0);
            }
            int calls = 0;
            const std::string reason =
                write_output((dir.path / c.file).string(), [&](output_stream& out) {
                    ++calls;
                    (void)output_write(out, content.data(), content.size());
                });
            EXPECT_EQ(reason, "");
            EXPECT_EQ(calls, 1);
            EXPECT_EQ(listing(dir), std::set<std::string>{c.file});
            EXPECT_TRUE(dir.read(c.file) == content);
            EXPECT_EQ(mode_of(dir.path / c.file), c.mode);
        }
    }
    force_output_fallback(output_fallback::none);
    umask(old_mask);
}

// A file another program makes at a new output's name while the output is
// written is never replaced: the write is refused, that file is left as it
// is, and nothing else beside it, whichever way the output was written.
TEST(OutputWriter, AFileMadeAtTheNameMeanwhileIsLeftAsItIs) {
    const bytes theirs{'t', 'h', 'e', 'i', 'r', 's'};
    for (const write_path& way : every_write_path) {
        SCOPED_TRACE(way.name);
        const temp_dir dir;
        force_output_fallback(way.fallback);
        window_action = [&](const char*) {
            if (!dir.exists("new.bin")) dir.write("new.bin", theirs);
        };
        set_output_window_hook(in_window);
        const std::string reason =
            write_output((dir.path / "new.bin").string(), done);
        set_output_window_hook(nullptr);
        EXPECT_EQ(reason, "was made by another program while it was written: left as it is");
        EXPECT_EQ(listing(dir), std::set<std::string>{"new.bin"});
        EXPECT_EQ(dir.read("new.bin"), theirs);
    }
    force_output_fallback(output_fallback::none);
}

// A write that fails (here past the file size limit) leaves the old file
// whole and nothing beside it, whichever way it was written.
TEST(OutputWriter, AFailedWriteLeavesTheOldFile) {
    const bytes content = large_content();
    for (const write_path& way : every_write_path) {
        SCOPED_TRACE(way.name);
        const temp_dir dir;
        dir.write("new.bin", old_output);
        const auto before = dir_state(dir);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            force_output_fallback(way.fallback);
            signal(SIGXFSZ, SIG_IGN);
            const struct rlimit small { 1000, 1000 };
            setrlimit(RLIMIT_FSIZE, &small);
            const std::string reason =
                write_output((dir.path / "new.bin").string(), content);
            _exit(reason == "File too large" ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        expect_nothing_written(dir, before);
    }
}

}  // namespace
