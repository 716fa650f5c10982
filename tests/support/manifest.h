// tests/data/manifest.txt, read once for every test of the committed pairs:
// a line per pair directory, "<dir> <rom>...", each ROM being
// DEPTHxWIDTH:FILLSEED:NEWSEED (NEWSEED "sample" for examples/sample-rom.bin),
// or DEPTHxWIDTH:FROM.hex:NEW.hex for a design built from the $readmemh file
// FROM.hex in <dir> and rebuilt from NEW.hex there; "#" starts a comment.
// Each field that does not parse is a test failure.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device.h"
#include "harness.h"
#include "image-file.h"
#include "pattern.h"
#include "rom-geometry.h"

struct manifest_rom {
    std::string text;  // the whole field, as written
    std::string geometry_text;
    rom_geometry geometry;
    std::string fill_seed;  // as written, for romswap's -s, or the FROM.hex file
    uint32_t seed = 0;
    bool from_seeded = true;  // top.bin was built from the fill of seed, not from a file
    bytes from_image;         // what top.bin was built from
    std::string new_seed;     // as written: a seed, "sample", or the NEW.hex file
    uint32_t new_value = 0;   // the new seed, when it is one
    bytes new_image;          // what rebuilt.bin was built from
};

// A $readmemh file of a pair directory, as romswap reads it.
inline bytes pair_image(const std::string& dir, const std::string& name, rom_geometry g) {
    const image_result read = read_image(data_path(dir + "/" + name).string(), g);
    EXPECT_EQ(read.error, "") << dir << "/" << name;
    return read.image;
}

struct manifest_pair {
    std::string dir;
    std::vector<manifest_rom> roms;
};

inline std::vector<manifest_pair> read_manifest() {
    std::ifstream in(data_path("manifest.txt"));
    EXPECT_TRUE(in) << "no tests/data/manifest.txt";
    std::vector<manifest_pair> pairs;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line.substr(0, line.find('#')));
        manifest_pair pair;
        if (!(fields >> pair.dir)) continue;
        for (std::string field; fields >> field;) {
            manifest_rom r;
            r.text = field;
            const auto first = field.find(':');
            const auto second = field.find(':', first + 1);
            EXPECT_NE(second, std::string::npos) << line;
            if (second == std::string::npos) continue;
            r.geometry_text = field.substr(0, first);
            r.fill_seed = field.substr(first + 1, second - first - 1);
            r.new_seed = field.substr(second + 1);
            EXPECT_EQ(parse_geometry(r.geometry_text, r.geometry, ice40_rom_bound), "") << line;
            if (r.fill_seed.ends_with(".hex")) {
                r.from_seeded = false;
                r.from_image = pair_image(pair.dir, r.fill_seed, r.geometry);
                r.new_image = pair_image(pair.dir, r.new_seed, r.geometry);
                pair.roms.push_back(r);
                continue;
            }
            EXPECT_EQ(parse_seed(r.fill_seed, r.seed), "") << line;
            r.from_image = fill_image(r.geometry, r.seed);
            if (r.new_seed == "sample") {
                r.new_image = sample_rom_image();
            } else {
                EXPECT_EQ(parse_seed(r.new_seed, r.new_value), "") << line;
                r.new_image = fill_image(r.geometry, r.new_value);
            }
            pair.roms.push_back(r);
        }
        pairs.push_back(pair);
    }
    return pairs;
}
