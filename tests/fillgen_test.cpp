// fillgen end to end: the fill image a design's ROM is built from.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "harness.h"

namespace {

const bytes first_bytes{0x1F, 0xCD, 0xFC, 0x56, 0x28, 0x06, 0xBF, 0xA7};

void expect_fill_image(const temp_dir& dir) {
    const bytes written = dir.read("rom.bin");
    ASSERT_EQ(written.size(), 8192u);
    EXPECT_EQ(bytes(written.begin(), written.begin() + 8), first_bytes);
    EXPECT_EQ(written, fill_image());
}

TEST(Fillgen, WritesTheFillImage) {
    const temp_dir dir;
    const run_result r = run_in(dir, program_path("fillgen"), {"ignored", "arguments"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    expect_fill_image(dir);

    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(std::filesystem::status(dir.path / "rom.bin").permissions(),
              std::filesystem::perms(0777 & ~mask));
}

TEST(Fillgen, RewritesAnExistingImageExactly) {
    const temp_dir dir;
    dir.write("rom.bin", bytes(10000, 0xAA));
    ASSERT_EQ(run_in(dir, program_path("fillgen")).status, 0);
    expect_fill_image(dir);
    const bytes first = dir.read("rom.bin");
    ASSERT_EQ(run_in(dir, program_path("fillgen")).status, 0);
    EXPECT_EQ(dir.read("rom.bin"), first);
}

TEST(Fillgen, ReportsAFileItCannotWrite) {
    struct failure_case {
        const char* name;
        void (*prepare)(const temp_dir&);
        const char* err;
    };
    const failure_case cases[]{
        {"rom.bin is a directory",
         [](const temp_dir& d) { std::filesystem::create_directory(d.path / "rom.bin"); },
         "couldn't open rom.bin: Is a directory\n"},
        {"rom.bin is a full device",
         [](const temp_dir& d) { std::filesystem::create_symlink("/dev/full", d.path / "rom.bin"); },
         "couldn't write rom.bin: No space left on device\n"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        const temp_dir dir;
        c.prepare(dir);
        const run_result r = run_in(dir, program_path("fillgen"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
