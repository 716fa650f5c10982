// The committed example bitstream pairs and tests/data/manifest.txt agree:
// every pair is listed once with ROMs that fillgen can make, and every listed
// pair is there, its two builds of one length and different contents.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "fill.h"
#include "harness.h"

namespace {

// Directory -> its ROM fields, from the manifest's non-comment lines.
std::map<std::string, std::vector<std::string>> read_manifest() {
    std::ifstream in(data_path("manifest.txt"));
    EXPECT_TRUE(in) << "no tests/data/manifest.txt";
    std::map<std::string, std::vector<std::string>> pairs;
    for (std::string line; std::getline(in, line);) {
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::string dir;
        if (!(fields >> dir)) continue;
        EXPECT_EQ(pairs.count(dir), 0u) << dir << " is listed twice";
        for (std::string rom; fields >> rom;) pairs[dir].push_back(rom);
    }
    return pairs;
}

TEST(ExamplePairs, TheManifestListsEveryPairWithItsRoms) {
    const auto pairs = read_manifest();
    std::set<std::string> on_disk;
    for (const auto& entry : std::filesystem::directory_iterator(data_path("")))
        if (std::filesystem::exists(entry.path() / "rebuilt.bin"))
            on_disk.insert(entry.path().filename().string());
    std::set<std::string> listed;
    for (const auto& [dir, roms] : pairs) listed.insert(dir);
    EXPECT_EQ(listed, on_disk);

    for (const auto& [dir, roms] : pairs) {
        SCOPED_TRACE(dir);
        ASSERT_FALSE(roms.empty());
        std::set<uint32_t> fill_seeds;
        for (const std::string& rom : roms) {
            SCOPED_TRACE(rom);
            const auto first = rom.find(':');
            const auto second = rom.find(':', first + 1);
            ASSERT_NE(second, std::string::npos);
            rom_geometry geometry;
            uint32_t fill_seed = 0;
            uint32_t new_seed = 0;
            EXPECT_EQ(parse_geometry(rom.substr(0, first), geometry), "");
            EXPECT_EQ(parse_seed(rom.substr(first + 1, second - first - 1), fill_seed), "");
            const std::string new_field = rom.substr(second + 1);
            if (new_field == "sample") {
                EXPECT_EQ(sample_rom_image().size(), image_bytes(geometry));
            } else {
                EXPECT_EQ(parse_seed(new_field, new_seed), "");
                EXPECT_NE(new_seed, fill_seed);
            }
            EXPECT_TRUE(new_field.starts_with("0x") || new_field == "sample");
            EXPECT_TRUE(rom.substr(first + 1).starts_with("0x"));
            // Two ROMs filled from one seed share slices: a patch of one
            // would find the other.
            EXPECT_TRUE(fill_seeds.insert(fill_seed).second) << "two ROMs of one fill seed";
        }
        const bytes top = read_file(data_path(dir + "/top.bin"));
        const bytes rebuilt = read_file(data_path(dir + "/rebuilt.bin"));
        EXPECT_EQ(top.size(), rebuilt.size());
        EXPECT_NE(top, rebuilt);
    }
}

}  // namespace
