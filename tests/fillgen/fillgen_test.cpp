// fillgen end to end: the fill image a design's ROM is built from, in any
// geometry and seed, in every image format, and its refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <unistd.h>

#include "fill-reference.h"
#include "harness.h"
#include "image-file.h"

namespace {

// Runs the fillgen program in a fresh temporary directory for each case and judges it from
// outside, by exit status, both output streams, the files left behind and their bytes. Expected
// images come from pattern_bytes for the default fill and from reference_raw and reference_hex for
// other geometries and seeds. Refusals must also leave an existing rom.bin as it was. The eight
// bytes here pin the start of the default fill as literals, so that check does not depend on
// either source.
const bytes first_bytes{0x1F, 0xCD, 0xFC, 0x56, 0x28, 0x06, 0xBF, 0xA7};

// umask can only be read by setting it, so the mask is swapped for 0 and put back at once. It
// belongs to the whole process: a file created by another thread between the two calls would get
// no mask.
std::filesystem::perms new_file_perms() {
    const mode_t mask = umask(0);
    umask(mask);
    return std::filesystem::perms(0777 & ~mask);
}

// Checks rom.bin against the default fill, 2048 words of 4 bytes. The size is asserted first
// because the next line takes an iterator 8 bytes in. A failed ASSERT returns from this helper
// only, so the calling test still runs on.
void expect_fill_image(const temp_dir& dir) {
    const bytes written = dir.read("rom.bin");
    ASSERT_EQ(written.size(), 8192u);
    EXPECT_EQ(bytes(written.begin(), written.begin() + 8), first_bytes);
    EXPECT_EQ(written, pattern_bytes());
}

TEST(Fillgen, WritesTheFillImage) {
    const temp_dir dir;
    const run_result r = run_in(dir, program_path("fillgen"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    expect_fill_image(dir);
    // The same image is checked against a second source, so pattern_bytes and reference_raw must
    // also agree with each other for this geometry and seed.
    EXPECT_EQ(reference_raw(2048, 32, 1), dir.read("rom.bin"));
    EXPECT_EQ(listing(dir), std::set<std::string>{"rom.bin"});
    EXPECT_EQ(std::filesystem::status(dir.path / "rom.bin").permissions(), new_file_perms());
}

// -o - writes standard output, and a name of an open descriptor is written
// through it in place: the lines before the fill stay, no file is made.
TEST(Fillgen, WritesStandardOutputInPlace) {
    // The single quotes keep a program path with spaces in one piece for the shell.
    const std::string fillgen = "'" + program_path("fillgen") + "'";
    // The first script makes standard output a pipe, the second a regular file that already holds
    // a line. In the second, truncating or replacing out.bin would lose HEADER. The pipeline's
    // exit status is that of cat, so a failing fillgen shows there in the error text and the
    // bytes, not in the status.
    for (const std::string& script :
         {fillgen + " -o - | cat > out.bin", "{ echo HEADER; " + fillgen + " -o /dev/stdout; } > out.bin"}) {
        SCOPED_TRACE(script);
        const temp_dir dir;
        const run_result r = run_in(dir, "/bin/sh", {"-c", script});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        bytes expected;
        if (script.find("HEADER") != std::string::npos) expected = {'H', 'E', 'A', 'D', 'E', 'R', '\n'};
        const bytes fill = pattern_bytes();
        expected.insert(expected.end(), fill.begin(), fill.end());
        // EXPECT_TRUE on the comparison, unlike EXPECT_EQ, does not print thousands of bytes when
        // it fails.
        EXPECT_TRUE(dir.read("out.bin") == expected);
        EXPECT_EQ(listing(dir), std::set<std::string>{"out.bin"});
    }
}

TEST(Fillgen, RewritesAnExistingImageExactly) {
    const temp_dir dir;
    // The old file is longer than the 8192 byte fill, so a write that left its tail in place would
    // fail the size check.
    dir.write("rom.bin", bytes(10000, 0xAA));
    ASSERT_EQ(run_in(dir, program_path("fillgen")).status, 0);
    expect_fill_image(dir);
    const bytes first = dir.read("rom.bin");
    ASSERT_EQ(run_in(dir, program_path("fillgen")).status, 0);
    EXPECT_EQ(dir.read("rom.bin"), first);
}

TEST(Fillgen, WritesAnyGeometryAndSeedRawOrAsHex) {
    // One command line and what it must produce: the only file in the directory, and the depth,
    // width, seed and form from which the reference image is made.
    struct image_case {
        std::vector<std::string> args;
        const char* file;
        uint32_t depth, width, seed;
        bool hex;
    };
    // Options a case leaves out show the defaults: 2048x32, seed 1, raw, and rom.bin or rom.hex by
    // format. Seeds are taken in decimal and hexadecimal, 2654435769 being 0x9E3779B9. Where -g is
    // given twice the last one counts, so 16384x8 followed by 131072x1 yields the latter, while -s
    // between them still holds.
    const image_case cases[]{
        {{"-g", "2048x32", "-s", "1"}, "rom.bin", 2048, 32, 1, false},
        {{"--hex"}, "rom.hex", 2048, 32, 1, true},
        {{"-g", "4096x8", "-s", "0x2"}, "rom.bin", 4096, 8, 2, false},
        {{"-g", "1000x18", "-s", "0x9E3779B9", "--hex"}, "rom.hex", 1000, 18, 0x9E3779B9, true},
        {{"-g", "1536x24", "-s", "2654435769"}, "rom.bin", 1536, 24, 0x9E3779B9, false},
        {{"-o", "fw.img", "-g", "256x33", "-s", "7"}, "fw.img", 256, 33, 7, false},
        {{"-g", "256x33", "-s", "7", "--hex", "-o", "fw.mem"}, "fw.mem", 256, 33, 7, true},
        {{"-g", "3x1", "--hex"}, "rom.hex", 3, 1, 1, true},
        {{"-g", "2x256", "-s", "0xffffffff", "--hex"}, "rom.hex", 2, 256, 0xFFFFFFFF, true},
        {{"-g", "16384x8", "-s", "5", "-g", "131072x1"}, "rom.bin", 131072, 1, 5, false},
        // The getopt forms romswap takes: a value joined to its option, and "--".
        {{"-g1024x32", "-s0x9E3779B9", "-ofw.bin"}, "fw.bin", 1024, 32, 0x9E3779B9, false},
        {{"--format=readmemh", "-g", "100x12", "--"}, "rom.hex", 100, 12, 1, true},
        {{"--format", "readmemh", "-o-name.hex", "-g8x8"}, "-name.hex", 8, 8, 1, true},
        {{"-o", "-x.bin", "-s", "3", "-g256x8"}, "-x.bin", 256, 8, 3, false},
    };
    for (const image_case& c : cases) {
        SCOPED_TRACE(c.file + (" " + std::to_string(c.depth)) + "x" + std::to_string(c.width));
        const temp_dir dir;
        const run_result r = run_in(dir, program_path("fillgen"), c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(listing(dir), std::set<std::string>{c.file});
        const bytes written = dir.read(c.file);
        if (c.hex) {
            EXPECT_EQ(std::string(written.begin(), written.end()), reference_hex(c.depth, c.width, c.seed));
        } else {
            EXPECT_EQ(written, reference_raw(c.depth, c.width, c.seed));
        }
        EXPECT_EQ(std::filesystem::status(dir.path / c.file).permissions(), new_file_perms());
    }

    // The hex form's first words are the fill's first words.
    const temp_dir dir;
    ASSERT_EQ(run_in(dir, program_path("fillgen"), {"--hex"}).status, 0);
    const bytes hex = dir.read("rom.hex");
    // Hex digits run from the most significant down, while the raw image stores the low byte
    // first: 1F CD FC 56 in first_bytes is 56fccd1f here. Each line is 8 digits and a newline, so
    // two words take 18 characters.
    EXPECT_EQ(std::string(hex.begin(), hex.begin() + 18), "56fccd1f\na7bf0628\n");
}

const char* const usage_first_line = "usage: fillgen [-g DEPTHxWIDTH] [-s SEED] [--format FORMAT | --hex] [-o FILE]\n";

// The rom.bin put there beforehand would show a write by its changed bytes, and the valid -g after
// the flag must not turn help into a fill.
TEST(Fillgen, HelpGoesToStandardOutputAndWritesNothing) {
    for (const char* flag : {"-h", "--help"}) {
        SCOPED_TRACE(flag);
        const temp_dir dir;
        dir.write("rom.bin", bytes{1, 2, 3});
        const run_result r = run_in(dir, program_path("fillgen"), {flag, "-g", "8x8"});
        EXPECT_EQ(r.status, 0);
        // rfind with position 0 can match only at the start, so this tests that the output begins
        // with the usage line, whatever text follows.
        EXPECT_EQ(r.out.rfind(usage_first_line, 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(listing(dir), std::set<std::string>{"rom.bin"});
        EXPECT_EQ(dir.read("rom.bin"), (bytes{1, 2, 3}));
    }
}

// Every refusal must print one reason line followed by the same usage text that -h prints, so that
// text is fetched once from the program instead of being copied here.
TEST(Fillgen, RefusesABadArgumentWithUsageAndTouchesNoFile) {
    const temp_dir help_dir;
    const std::string usage = run_in(help_dir, program_path("fillgen"), {"-h"}).out;
    // An empty usage would let the comparisons below pass with the reason line alone.
    ASSERT_FALSE(usage.empty());

    struct refusal_case {
        std::vector<std::string> args;
        const char* why;
    };
    // The -h -x case shows that help does not cut the parsing short: a bad argument after it is
    // still refused. After -- nothing is read as an option, so -g becomes an unknown argument
    // there. The size limit is on the product: 4096x32 is exactly 131072 bits, and one more word
    // makes 131104.
    const refusal_case cases[]{
        {{"--bogus"}, "unknown argument '--bogus'"},
        {{"ignored", "arguments"}, "unknown argument 'ignored'"},
        {{"-"}, "unknown argument '-'"},
        {{"-h", "-x"}, "unknown argument '-x'"},
        {{"--hex=1"}, "--hex takes no value"},
        {{"--help=yes"}, "--help takes no value"},
        {{"--bogus=1"}, "unknown argument '--bogus=1'"},
        {{"-hx"}, "unknown argument '-hx'"},
        {{"--", "-g", "8x8"}, "unknown argument '-g'"},
        {{"-g8x8", "--", "rom.bin"}, "unknown argument 'rom.bin'"},
        {{"-g8x257"}, "geometry '8x257': WIDTH must be 1 to 256 bits"},
        {{"--format="}, "--format needs raw, readmemh, readmemb, ihex, srec or elf, not ''"},
        {{"-g"}, "-g needs a value"},
        {{"-g", "8x8", "-s"}, "-s needs a value"},
        {{"-o"}, "-o needs a value"},
        {{"-o", ""}, "-o needs a file name"},
        {{"-g", "0x32"}, "geometry '0x32': DEPTH must be at least 1 word"},
        {{"-g", "8x257"}, "geometry '8x257': WIDTH must be 1 to 256 bits"},
        {{"-g", "4097x32"},
         "geometry '4097x32' is 131104 bits, more than the 131072 of the largest iCE40's block RAM; DEPTH "
         "times WIDTH must be at most 131072"},
        {{"-g", "2048"}, "geometry '2048' is not DEPTHxWIDTH, such as 2048x32"},
        {{"-s", "0"}, "seed '0': 0 would make every word 0; use 1 to 4294967295"},
        {{"-s", "0x100000000"}, "seed '0x100000000' is larger than 4294967295 (0xffffffff)"},
        {{"-s", "seven"}, "seed 'seven' is not a decimal or 0x hexadecimal number"},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.why);
        const temp_dir dir;
        dir.write("rom.bin", bytes{1, 2, 3});
        const run_result r = run_in(dir, program_path("fillgen"), c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "fillgen: " + std::string(c.why) + "\n" + usage);
        EXPECT_EQ(listing(dir), std::set<std::string>{"rom.bin"});
        EXPECT_EQ(dir.read("rom.bin"), (bytes{1, 2, 3}));
    }
}

TEST(Fillgen, ReportsAFileItCannotWrite) {
    // One obstacle to writing: prepare sets it up in the empty directory before fillgen runs. It
    // is a plain function pointer, so the lambdas given for it must not capture anything.
    struct failure_case {
        const char* name;
        std::vector<std::string> args;
        void (*prepare)(const temp_dir&);
        const char* err;
    };
    // /dev/full opens normally and fails each write with no space left, which reaches the error
    // path after a successful open. Unlike the refusals of bad arguments, these messages are
    // compared whole and carry no usage text.
    const failure_case cases[]{
        {"rom.bin is a directory",
         {},
         [](const temp_dir& d) { std::filesystem::create_directory(d.path / "rom.bin"); },
         "couldn't write rom.bin: names a directory: give the name of a file to write\n"},
        {"rom.bin is a full device",
         {},
         [](const temp_dir& d) { std::filesystem::create_symlink("/dev/full", d.path / "rom.bin"); },
         "couldn't write rom.bin: No space left on device\n"},
        {"rom.hex is a full device",
         {"--hex"},
         [](const temp_dir& d) { std::filesystem::create_symlink("/dev/full", d.path / "rom.hex"); },
         "couldn't write rom.hex: No space left on device\n"},
        {"-o in a missing directory",
         {"-o", "no/such.bin"},
         [](const temp_dir&) {},
         "couldn't write no/such.bin: cannot create a temporary file beside it: No such file or directory\n"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        const temp_dir dir;
        c.prepare(dir);
        const run_result r = run_in(dir, program_path("fillgen"), c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        // The one entry allowed is the directory or link that prepare made; for the missing
        // directory prepare makes none.
        EXPECT_LE(listing(dir).size(), 1u) << "a temporary file left behind";
    }
}

// Every format fillgen writes reads back as the fill, under its default name
// (which romswap reads by name or content, $readmemb aside).
TEST(Fillgen, WritesEveryFormatTheImageFilesRead) {
    struct format_case {
        const char* format;
        const char* file;
        image_format read_as;
    };
    // Pairs the name given to --format with the default file name it must yield and the format to
    // read it back as. The format is passed to read_image explicitly, so this test does not rely
    // on recognition by name or content.
    const format_case cases[]{
        {"raw", "rom.bin", image_format::raw},           {"readmemh", "rom.hex", image_format::readmemh},
        {"readmemb", "rom.mem", image_format::readmemb}, {"ihex", "rom.ihx", image_format::intel_hex},
        {"srec", "rom.srec", image_format::srec},        {"elf", "rom.elf", image_format::elf},
    };
    // An 18 bit word does not end on a byte boundary, so each format has to carry a partly used
    // top byte.
    const rom_geometry g{1000, 18};
    for (const format_case& c : cases) {
        SCOPED_TRACE(c.format);
        const temp_dir dir;
        const run_result r =
            run_in(dir, program_path("fillgen"), {"-g", "1000x18", "-s", "9", "--format", c.format});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_EQ(listing(dir), std::set<std::string>{c.file});
        const image_result read = read_image((dir.path / c.file).string(), g, {c.read_as, 0, false});
        EXPECT_EQ(read.error, "");
        // Whatever the file format, the decoded image is compared with the same raw reference, so
        // all six must hold identical words.
        EXPECT_EQ(read.image, reference_raw(g.depth, g.width, 9));
        EXPECT_EQ(std::filesystem::status(dir.path / c.file).permissions(), new_file_perms());
    }
    const temp_dir dir;
    // hex exists as the flag --hex but is not a value of --format. Only the first line of the
    // error is compared, which leaves out the usage after it.
    const run_result r = run_in(dir, program_path("fillgen"), {"--format", "hex"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "fillgen: --format needs raw, readmemh, readmemb, ihex, srec or elf, not 'hex'");
    EXPECT_EQ(listing(dir), std::set<std::string>{});
}

// An existing file keeps its mode; a file fillgen cannot replace stays whole.
TEST(Fillgen, ReplacesAnExistingFileKeepingItsMode) {
    const temp_dir dir;
    dir.write("rom.bin", bytes(3, 0xAA));
    // 0640 is set explicitly so that the mode checked after the run is known and does not come
    // from the umask.
    std::filesystem::permissions(dir.path / "rom.bin", std::filesystem::perms(0640));
    ASSERT_EQ(run_in(dir, program_path("fillgen")).status, 0);
    expect_fill_image(dir);
    EXPECT_EQ(std::filesystem::status(dir.path / "rom.bin").permissions(), std::filesystem::perms(0640));
    // Root passes permission checks, so the refusal below cannot be provoked. The skip ends the
    // test here, after the checks on the kept mode have already run.
    if (geteuid() == 0) GTEST_SKIP() << "root writes a read-only file all the same";
    // Renaming a new file over this one would need write permission on the directory only, so the
    // refusal has to come from the mode of the file itself.
    std::filesystem::permissions(dir.path / "rom.bin", std::filesystem::perms(0440));
    // Seed 2 gives a different image, so a write that went through despite the error would be
    // caught by the final check for the seed 1 fill.
    const run_result r = run_in(dir, program_path("fillgen"), {"-s", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "couldn't write rom.bin: Permission denied\n");
    expect_fill_image(dir);
}

}  // namespace
