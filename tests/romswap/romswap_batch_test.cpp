// romswap --batch end to end: every output of a batch is byte for byte the
// output of a single run with that line's images (one ROM, two ROMs declared
// on the command line, a warm boot file, a ROM map), its report agrees with
// the single runs' word counts, and a line that fails is reported by its
// number on standard error while the others are written, with exit status 1;
// with many lines written at once, each output is still its own line's. An
// output that is an input or another line's output, however it is spelled,
// is refused; a batch ended by SIGINT leaves no temporary file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "image-file.h"
#include "pattern.h"

namespace {

const std::string romswap = program_path("romswap");

bytes data_file(const std::string& relative) { return read_file(data_path(relative)); }

using words = std::vector<std::string>;

words operator+(words a, const words& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The command line of a run of top.bin: `declare` with each "ROM" standing
// for the next of `images` (a single run), or left as it is (a batch run,
// where each ROM after TOP only declares a ROM).
words with_images(const words& declare, const words& images) {
    words out;
    std::size_t next = 0;
    for (const std::string& word : declare)
        out.push_back(word == "ROM" && next < images.size() ? images[next++] : word);
    return out;
}

// "words changed: A of D, B of E" from a single run's report: each ROM's
// count, in the first image holding it.
std::string words_of_report(const std::string& report, std::size_t roms) {
    std::string text = "words changed:";
    std::size_t at = 0;
    for (std::size_t r = 0; r < roms; ++r) {
        const std::string key = "\nwords changed: ";
        at = report.find(key, at);
        if (at == std::string::npos) return "no words changed in: " + report;
        at += key.size();
        text += (r == 0 ? " " : ", ") + report.substr(at, report.find('\n', at) - at);
    }
    return text;
}

// Runs a single run of `line` (the output, then one image per ROM) on top.bin
// with the ROMs declared by `declare`, and checks that the batch's output is
// its output byte for byte. What the batch reports for the line: the single
// run's word counts, and a short image's line as the single run prints it.
std::string single_run_lines(const temp_dir& dir, const words& declare, const words& line, std::size_t roms) {
    SCOPED_TRACE(line[0]);
    const run_result single =
        run_in(dir, romswap, words{"-o", "single.bin"} + with_images(declare, words(line.begin() + 1, line.end())));
    EXPECT_EQ(single.status, 0) << single.err;
    EXPECT_TRUE(dir.read(line[0]) == dir.read("single.bin"));
    std::string lines = "wrote " + line[0] + ": " + words_of_report(single.out, roms) + "\n";
    for (std::size_t at = 0, end; (end = single.out.find('\n', at)) != std::string::npos; at = end + 1)
        if (single.out.substr(at, end - at).ends_with(" words, the rest zero") ||
            single.out.substr(at, end - at).find(" in every word: ") != std::string::npos)
            lines += single.out.substr(at, end + 1 - at);
    return lines;
}

// Runs the batch of `lines` (each the output, then one image per ROM) on
// top.bin with the ROMs declared by `declare`, then a single run for each
// line: each output is the single run's byte for byte, and the batch reports
// each with the single run's word counts.
void expect_single_runs(const temp_dir& dir, const words& declare, const std::vector<words>& lines,
                        std::size_t roms) {
    std::string list = "# variants\n";
    for (const words& line : lines) {
        for (const std::string& word : line) list += word + " ";
        list += "\n";
    }
    dir.write_text("list.txt", list);
    const run_result batch = run_in(dir, romswap, words{"--batch", "list.txt"} + declare);
    EXPECT_EQ(batch.err, "");
    EXPECT_EQ(batch.status, 0);
    std::string expected_tail;
    for (const words& line : lines) expected_tail += single_run_lines(dir, declare, line, roms);
    expected_tail += "wrote " + std::to_string(lines.size()) + " of " + std::to_string(lines.size()) +
                     " variants of list.txt\n";
    EXPECT_TRUE(batch.out.ends_with(expected_tail)) << batch.out;
    // The plan comes first, as --check prints it.
    const run_result check =
        run_in(dir, romswap, words{"--check"} + with_images(declare, words(roms, "x.bin")));
    EXPECT_TRUE(batch.out.starts_with(check.out.substr(0, check.out.find("check only")))) << batch.out;
}

TEST(RomswapBatch, EveryOutputIsItsSingleRun) {
    {
        SCOPED_TRACE("rom2048-up5k");
        const temp_dir dir;
        const rom_geometry g{2048, 32};
        dir.write("top.bin", data_file("rom2048-up5k/top.bin"));
        dir.write("sample.bin", sample_rom_image());
        dir.write("fill.bin", fill_image(g, 1));  // the image it holds: nothing changes
        dir.write("seven.hex", write_image(image_format::readmemh, fill_image(g, 7), g));
        dir.write("short.bin", bytes(100, 0xA5));
        expect_single_runs(
            dir, {"top.bin", "ROM"},
            {{"a.bin", "sample.bin"}, {"b.bin", "fill.bin"}, {"c.bin", "seven.hex"}, {"d.bin", "short.bin"}},
            1);
        // Read with the format given, whatever the name.
        dir.write("seven.dat", write_image(image_format::intel_hex, fill_image(g, 7), g));
        expect_single_runs(dir, {"--format", "ihex", "top.bin", "ROM"}, {{"f.bin", "seven.dat"}}, 1);
        EXPECT_TRUE(dir.read("f.bin") == dir.read("c.bin"));
        // Patched again from the image it now holds.
        expect_single_runs(dir, {"--from", "sample.bin", "a.bin", "ROM"}, {{"e.bin", "seven.hex"}}, 1);
    }
    {
        SCOPED_TRACE("tworoms-up5k, the ROMs declared on the command line");
        const temp_dir dir;
        dir.write("top.bin", data_file("tworoms-up5k/top.bin"));
        const rom_geometry font{4096, 8};
        const rom_geometry fw{1024, 32};
        for (uint32_t seed : {3u, 4u}) {
            dir.write("font" + std::to_string(seed) + ".bin", fill_image(font, seed));
            dir.write("fw" + std::to_string(seed) + ".bin", fill_image(fw, seed + 10));
        }
        dir.write("font0.bin", fill_image(font, 1));
        const words declare{"top.bin", "-g",      "4096x8", "-s",  "0x1", "ROM",
                            "-g",      "1024x32", "-s",     "0x2", "ROM"};
        expect_single_runs(dir, declare,
                           {{"a.bin", "font3.bin", "fw3.bin"},
                            {"b.bin", "font4.bin", "fw4.bin"},
                            {"c.bin", "font0.bin", "fw3.bin"}},
                           2);
        // The same through the ROM map, which then needs no declarations.
        ASSERT_EQ(
            run_in(dir, romswap, words{"--check", "--save-map", "top.map"} + with_images(declare, {"x", "y"}))
                .status,
            0);
        const run_result batch =
            run_in(dir, romswap, {"-q", "--batch", "list.txt", "--map", "top.map", "top.bin"});
        EXPECT_EQ(batch.err, "");
        EXPECT_EQ(batch.out, "");
        EXPECT_EQ(batch.status, 0);
        const run_result single = run_in(
            dir, romswap, {"-q", "--map", "top.map", "-o", "single.bin", "top.bin", "font4.bin", "fw4.bin"});
        EXPECT_EQ(single.status, 0);
        EXPECT_TRUE(dir.read("b.bin") == dir.read("single.bin"));
    }
    {
        SCOPED_TRACE("multi-por, three of four images holding the ROM");
        const temp_dir dir;
        const rom_geometry g{2048, 32};
        dir.write("top.bin", data_file("multi-por/top.bin"));
        dir.write("sample.bin", sample_rom_image());
        dir.write("five.bin", fill_image(g, 5));
        expect_single_runs(dir, {"top.bin", "ROM"}, {{"a.bin", "sample.bin"}, {"b.bin", "five.bin"}}, 1);
        EXPECT_TRUE(dir.read("a.bin") == data_file("multi-por/rebuilt.bin"));
        expect_single_runs(dir, {"--image", "2", "top.bin", "ROM"}, {{"c.bin", "five.bin"}}, 1);
    }
}

TEST(RomswapBatch, AFailingLineIsReportedAndTheOthersWritten) {
    const temp_dir dir;
    dir.write("top.bin", data_file("rom2048-up5k/top.bin"));
    dir.write("sample.bin", sample_rom_image());
    dir.write("seven.bin", fill_image({2048, 32}, 7));
    dir.write("bad.hex", {'1', '2', 'x', '\n'});
    dir.write("kept.bin", {1, 2, 3});  // the output of a failing line, left as it is
    std::filesystem::create_symlink("top.bin", dir.path / "alias.bin");
    dir.write_text("list.txt",
                   "first.bin sample.bin\n"
                   "kept.bin missing.bin\n"
                   "\n"
                   "other.bin bad.hex\n"
                   "lonely.bin\n"
                   "top.bin seven.bin\n"
                   "sample.bin seven.bin\n"
                   "first.bin seven.bin\n"
                   "nodir/x.bin seven.bin\n"
                   "alias.bin seven.bin\n"
                   "- seven.bin\n"
                   "last.bin seven.bin\n");
    // A refused image is refused as a single run refuses it.
    const run_result single = run_in(dir, romswap, {"-o", "single.bin", "top.bin", "bad.hex"});
    ASSERT_EQ(single.status, 1);
    const run_result r = run_in(dir, romswap, {"--batch", "list.txt", "top.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.err,
        "list.txt:2: missing.bin: No such file or directory\n"
        "list.txt:4: " +
            single.err +
            "list.txt:5: 1 file, expected the output and 1 image\n"
            "list.txt:6: top.bin is the same file as top.bin\n"
            "list.txt:7: sample.bin is the same file as sample.bin, an image of line 1\n"
            "list.txt:8: first.bin is also the output of line 1\n"
            "list.txt:9: nodir/x.bin: cannot create a temporary file beside it: No such file or directory\n"
            "list.txt:10: alias.bin is the same file as top.bin\n"
            "list.txt:11: - is standard output, which cannot hold several variants: give each line a file of its own\n");
    EXPECT_TRUE(
        r.out.ends_with("wrote first.bin: words changed: 2048 of 2048\n"
                        "wrote last.bin: words changed: 2048 of 2048\n"
                        "wrote 2 of 11 variants of list.txt\n"))
        << r.out;
    EXPECT_TRUE(dir.read("first.bin") == data_file("rom2048-up5k/rebuilt.bin"));
    EXPECT_TRUE(dir.read("top.bin") == data_file("rom2048-up5k/top.bin"));
    EXPECT_TRUE(dir.read("sample.bin") == sample_rom_image());
    EXPECT_TRUE(dir.read("kept.bin") == (bytes{1, 2, 3}));
    EXPECT_EQ(listing(dir), (std::set<std::string>{"bad.hex", "first.bin", "kept.bin", "last.bin", "list.txt",
                                                   "sample.bin", "seven.bin", "top.bin", "alias.bin"}));
    EXPECT_EQ(run_in(dir, romswap, {"-q", "-o", "single.bin", "top.bin", "seven.bin"}).status, 0);
    EXPECT_TRUE(dir.read("last.bin") == dir.read("single.bin"));
}

// Names in a line's message as in every other message: escaped, a long one
// cut. And a line is "also the output of line N" only when line N wrote that
// file: one that failed leaves it to the next line naming it.
TEST(RomswapBatch, ShowsNamesAsEveryMessageDoesAndOnlyRealClashes) {
    const temp_dir dir;
    dir.write("top.bin", data_file("rom2048-up5k/top.bin"));
    dir.write("sample.bin", sample_rom_image());
    const std::string long_name(5000, 'a');
    dir.write_text("list.txt", "out.bin \xff.bin\n" + long_name + " sample.bin\nout.bin sample.bin\n" +
                                   "out.bin sample.bin\n");
    const run_result r = run_in(dir, romswap, {"--batch", "list.txt", "top.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "list.txt:1: \\xff.bin: No such file or directory\n"
                     "list.txt:2: " +
                         std::string(4096, 'a') +
                         "...: cannot replace it: File name too long\n"
                         "list.txt:4: out.bin is also the output of line 3\n");
    EXPECT_TRUE(
        r.out.ends_with("wrote out.bin: words changed: 2048 of 2048\nwrote 1 of 4 variants of list.txt\n"))
        << r.out;
    EXPECT_TRUE(dir.read("out.bin") == data_file("rom2048-up5k/rebuilt.bin"));
}

// Many lines, each with an image of its own, failing lines among them: the
// lines are written at once (as many at a time as there are cores), yet each
// output is its own line's single run, and every report comes in line order,
// the failures on standard error in order too.
TEST(RomswapBatch, ManyLinesAtOnceAreEachTheirOwnAndReportedInOrder) {
    const temp_dir dir;
    const rom_geometry g{2048, 32};
    dir.write("top.bin", data_file("rom2048-up5k/top.bin"));
    dir.write("bad.hex", {'1', '2', 'x', '\n'});
    const std::string bad_err = run_in(dir, romswap, {"-o", "single.bin", "top.bin", "bad.hex"}).err;
    std::string list;
    std::string err;
    std::vector<words> written;
    std::set<std::string> files{"top.bin", "bad.hex", "list.txt", "single.bin"};
    const int lines = 48;
    for (int line = 1; line <= lines; ++line) {
        const std::string n = std::to_string(line);
        const std::string out = "out" + n + ".bin";
        if (line % 7 == 3) {
            list += out + " missing" + n + ".bin\n";
            err += "list.txt:" + n + ": missing" + n + ".bin: No such file or directory\n";
        } else if (line % 11 == 5) {
            list += out + " bad.hex\n";
            err += "list.txt:" + n + ": " + bad_err;
        } else {
            // Every fourth image is short, and gets its line after the output's.
            const std::string image = "rom" + n + ".bin";
            bytes fill = fill_image(g, static_cast<uint32_t>(line) + 1);
            if (line % 4 == 0) fill.resize(4 * static_cast<std::size_t>(line));
            dir.write(image, fill);
            list += out + " " + image + "\n";
            written.push_back({out, image});
            files.insert({out, image});
        }
    }
    dir.write_text("list.txt", list);
    const run_result batch = run_in(dir, romswap, {"--batch", "list.txt", "top.bin"});
    EXPECT_EQ(batch.status, 1);
    EXPECT_EQ(batch.err, err);
    std::string expected_tail;
    for (const words& line : written) expected_tail += single_run_lines(dir, {"top.bin", "ROM"}, line, 1);
    expected_tail += "wrote " + std::to_string(written.size()) + " of " + std::to_string(lines) +
                     " variants of list.txt\n";
    EXPECT_TRUE(batch.out.ends_with(expected_tail)) << batch.out;
    // No temporary file left, nothing written for a failing line.
    EXPECT_EQ(listing(dir), files);
}

TEST(RomswapBatch, TheListFromStandardInput) {
    const temp_dir dir;
    dir.write("top.bin", data_file("rom2048-up5k/top.bin"));
    dir.write("sample.bin", sample_rom_image());
    dir.write_text("list.txt", "new.bin sample.bin\nmissing.bin\n");
    const run_result r =
        run_in(dir, "/bin/sh", {"-c", "exec \"$0\" -q --batch - top.bin <list.txt", romswap});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "standard input:2: 1 file, expected the output and 1 image\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(dir.read("new.bin") == data_file("rom2048-up5k/rebuilt.bin"));
}

TEST(RomswapBatch, ARunRefusedAsAWholeWritesNothing) {
    const temp_dir dir;
    dir.write("top.bin", data_file("rom2048-up5k/top.bin"));
    dir.write("sample.bin", sample_rom_image());
    dir.write_text("list.txt", "new.bin sample.bin\n");
    const auto before = dir_state(dir);
    const struct {
        words args;
        const char* err;
    } cases[] = {
        {{"--batch", "nolist.txt", "top.bin"}, "nolist.txt: No such file or directory\n"},
        {{"--batch", "list.txt", "sample.bin"}, nullptr},          // no bitstream
        {{"--batch", "list.txt", "-s", "2", "top.bin"}, nullptr},  // not built from that fill
        {{"--batch", "list.txt", "-o", "x.bin", "top.bin"},
         "romswap: -o with --batch: LIST names each output\n"},
    };
    for (const auto& c : cases) {
        const run_result r = run_in(dir, romswap, c.args);
        EXPECT_EQ(r.status, 1) << c.args[1];
        EXPECT_EQ(r.out, "");
        if (c.err) {
            EXPECT_EQ(r.err, c.err);
        }
        expect_nothing_written(dir, before);
    }
}

// A line's output is refused, by the line's number, when it is an input of
// the run, read by name or from standard input (TOP, LIST, MAP), named
// through a descriptor, or a later line's image, and when an earlier line
// writes the same file, spelled another way before it exists (./, through a
// symbolic link to its directory, a dangling link and its target). The
// lines refused write nothing, every input is as it was, exit status 1; a
// character device takes any number of lines.
TEST(RomswapBatch, RefusesAnOutputThatIsAnInputOrAnotherLinesOutput) {
    const std::string run = "exec '" + romswap + "' -q --batch ";
    const struct {
        const char* name;
        std::string list;    // l.txt
        std::string script;  // run by sh in the directory
        std::string err;
        std::vector<std::string> written;  // the outputs of the lines not refused
    } cases[] = {
        {"TOP from standard input", "top.bin new.raw\n", run + "l.txt -g 1024x32 - < top.bin",
         "l.txt:1: top.bin is the same file as -\n", {}},
        {"LIST from standard input", "l.txt new.raw\n", run + "- -g 1024x32 top.bin < l.txt",
         "standard input:1: l.txt is the same file as -\n", {}},
        {"MAP from standard input", "top.map new.raw\n", run + "l.txt --map - top.bin < top.map",
         "l.txt:1: top.map is the same file as -\n", {}},
        {"LIST itself", "x.bin new.raw\nl.txt new.raw\n", run + "l.txt -g 1024x32 top.bin",
         "l.txt:2: l.txt is the same file as l.txt\n", {"x.bin"}},
        {"TOP through a descriptor", "/dev/fd/3 new.raw\n/proc/thread-self/fd/3 new.raw\n",
         run + "l.txt -g 1024x32 top.bin 3>>top.bin",
         "l.txt:1: /dev/fd/3 is the same file as top.bin\n"
         "l.txt:2: /proc/thread-self/fd/3 is the same file as top.bin\n",
         {}},
        {"a later line's image", "made.bin new.raw\nother.bin made.bin\n", run + "l.txt -g 1024x32 top.bin",
         "l.txt:1: made.bin is the same file as made.bin, an image of line 2\n"
         "l.txt:2: made.bin: No such file or directory\n",
         {}},
        {"one new file named two ways",
         "x.bin new.raw\n./x.bin new.raw\nreal/y.bin new.raw\nalias/y.bin new.raw\n"
         "dangling new.raw\ntarget.bin new.raw\n",
         run + "l.txt -g 1024x32 top.bin",
         "l.txt:2: ./x.bin is also the output of line 1\n"
         "l.txt:4: alias/y.bin is also the output of line 3\n"
         "l.txt:6: target.bin is also the output of line 5\n",
         {"x.bin", "real/y.bin", "target.bin"}},
        {"a character device", "/dev/null new.raw\n/dev/null new.raw\n", run + "l.txt -g 1024x32 top.bin", "",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const temp_dir dir;
        dir.write("top.bin", data_file("rom1024x32-up5k/top.bin"));
        dir.write("new.raw", fill_image({1024, 32}, 7));
        std::filesystem::create_directory(dir.path / "real");
        std::filesystem::create_directory_symlink("real", dir.path / "alias");
        std::filesystem::create_symlink("target.bin", dir.path / "dangling");
        const words check{"--check", "-q", "--save-map", "top.map", "-g", "1024x32", "top.bin"};
        ASSERT_EQ(run_in(dir, romswap, check).status, 0);
        dir.write_text("l.txt", c.list);
        const auto before = dir_state(dir);
        const run_result r = run_in(dir, "/bin/sh", {"-c", c.script});
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
        const run_result single =
            run_in(dir, romswap, {"-q", "-g", "1024x32", "-o", "single.bin", "top.bin", "new.raw"});
        for (const std::string& out : c.written) {
            EXPECT_TRUE(dir.read(out) == dir.read("single.bin")) << out;
            std::filesystem::remove(dir.path / out);
        }
        std::filesystem::remove(dir.path / "single.bin");
        expect_nothing_written(dir, before);
    }
}

// romswap with args started in dir, its standard output thrown away and its
// standard error kept in err_file, and sent SIGINT after delay microseconds
// (if it has not ended by then): its wait status.
int interrupted_run(const temp_dir& dir, const words& args, unsigned delay,
                    const std::filesystem::path& err_file) {
    words argv_words{romswap};
    argv_words.insert(argv_words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : argv_words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null < 0 || err < 0 || chdir(dir.path.c_str()) != 0) _exit(126);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        signal(SIGINT, SIG_DFL);
        execv(argv[0], argv.data());
        _exit(127);
    }
    usleep(delay);
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// A batch ended by SIGINT at a moment picked at random, eighty times, its
// outputs replacing files that are there: whichever worker holds a temporary
// name, none is left, each output is whole, old or new, and no line is
// reported failed on the way out (a worker whose name was taken away waits
// for the end). The moments are spread over one whole run, timed first.
TEST(RomswapBatch, AnInterruptedBatchLeavesNoTemporaryFile) {
    const temp_dir dir;
    dir.write("top.bin", read_file(data_path("rom2048-hx1k/top.bin")));
    dir.write("sample.bin", sample_rom_image());
    const bytes old{'o', 'l', 'd', '\n'};
    std::string list;
    std::set<std::string> files{"top.bin", "sample.bin", "list.txt"};
    for (int line = 0; line < 128; ++line) {
        const std::string out = "out" + std::to_string(line) + ".bin";
        dir.write(out, old);
        list += out + " sample.bin\n";
        files.insert(out);
    }
    dir.write_text("list.txt", list);
    const words args{"-q", "--batch", "list.txt", "top.bin"};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run_in(dir, romswap, args).status, 0);
    const auto whole =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    const bytes rebuilt = data_file("rom2048-hx1k/rebuilt.bin");
    for (const std::string& name : files)
        if (name.starts_with("out")) dir.write(name, old);
    std::mt19937 random(26);
    std::uniform_int_distribution<unsigned> moment(0, static_cast<unsigned>(whole.count()));
    const temp_dir capture;
    for (int run = 0; run < 80 && !testing::Test::HasFailure(); ++run) {
        const unsigned delay = moment(random);
        const int status = interrupted_run(dir, args, delay, capture.path / "stderr");
        EXPECT_TRUE(WIFEXITED(status) ? WEXITSTATUS(status) == 0 : WTERMSIG(status) == SIGINT) << status;
        EXPECT_TRUE(capture.read("stderr").empty());
        EXPECT_EQ(listing(dir), files) << "run " << run << ", " << delay << " us";
        for (const std::string& name : files) {
            if (!name.starts_with("out")) continue;
            const bytes content = dir.read(name);
            EXPECT_TRUE(content == old || content == rebuilt) << name;
        }
    }
}

}  // namespace
