// The committed example bitstream pairs and tests/data/manifest.txt agree:
// every pair is listed once with ROMs that fillgen can make, and every listed
// pair is there, its two builds of one length and different contents.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "harness.h"
#include "manifest.h"
#include "pattern.h"

namespace {

TEST(ExamplePairs, TheManifestListsEveryPairWithItsRoms) {
    const std::vector<manifest_pair> pairs = read_manifest();
    std::set<std::string> on_disk;
    for (const auto& entry : std::filesystem::directory_iterator(data_path("")))
        if (std::filesystem::exists(entry.path() / "rebuilt.bin"))
            on_disk.insert(entry.path().filename().string());
    std::set<std::string> listed;
    for (const manifest_pair& pair : pairs)
        EXPECT_TRUE(listed.insert(pair.dir).second) << pair.dir << " is listed twice";
    EXPECT_EQ(listed, on_disk);

    for (const manifest_pair& pair : pairs) {
        const std::string& dir = pair.dir;
        SCOPED_TRACE(dir);
        ASSERT_FALSE(pair.roms.empty());
        std::set<uint32_t> fill_seeds;
        for (const manifest_rom& rom : pair.roms) {
            SCOPED_TRACE(rom.text);
            if (!rom.from_seeded) {
                // Built from a file: the new one differs, both of the ROM's size.
                EXPECT_EQ(rom.from_image.size(), image_bytes(rom.geometry));
                EXPECT_NE(rom.from_image, rom.new_image);
                continue;
            }
            if (rom.new_seed == "sample") {
                EXPECT_EQ(sample_rom_image().size(), image_bytes(rom.geometry));
            } else {
                EXPECT_NE(rom.new_value, rom.seed);
            }
            EXPECT_TRUE(rom.new_seed.starts_with("0x") || rom.new_seed == "sample");
            EXPECT_TRUE(rom.fill_seed.starts_with("0x"));
            // Two ROMs filled from one seed share slices: a patch of one
            // would find the other.
            EXPECT_TRUE(fill_seeds.insert(rom.seed).second) << "two ROMs of one fill seed";
        }
        const bytes top = read_file(data_path(dir + "/top.bin"));
        const bytes rebuilt = read_file(data_path(dir + "/rebuilt.bin"));
        EXPECT_EQ(top.size(), rebuilt.size());
        EXPECT_NE(top, rebuilt);
    }
}

// The two-ROM pair patched one ROM at a time, each run on the previous one's
// output, as tests/data/README.md says (the README's single run with both is
// tests/programs/readme_test.cpp's).
TEST(ExamplePairs, TwoRunsOfOneRomEachWriteTheRebuild) {
    const temp_dir dir;
    dir.write("top.bin", read_file(data_path("tworoms-up5k/top.bin")));
    const std::vector<std::vector<std::string>> steps{
        {"fillgen", "-g", "4096x8", "-s", "0x9E3779B9", "-o", "font.bin"},
        {"fillgen", "-g", "1024x32", "-s", "0x7F4A7C15", "-o", "firmware.bin"},
        {"romswap", "-g", "4096x8", "-s", "0x1", "-o", "font-done.bin", "top.bin", "font.bin"},
        {"romswap", "-g", "1024x32", "-s", "0x2", "-o", "new.bin", "font-done.bin", "firmware.bin"},
    };
    for (const auto& step : steps) {
        const run_result r = run_in(dir, program_path(step[0]), {step.begin() + 1, step.end()});
        ASSERT_EQ(r.status, 0) << step[0] << ": " << r.err;
    }
    EXPECT_TRUE(dir.read("new.bin") == read_file(data_path("tworoms-up5k/rebuilt.bin")));
}

}  // namespace
