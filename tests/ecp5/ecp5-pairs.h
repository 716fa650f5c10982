// The committed ECP5 pairs of tests/data/ecp5-manifest.txt, for every test
// that reads them: "<dir> <device> <rom>...", each ROM
// DEPTHxWIDTH:FILLSEED:NEWSEED; "#" starts a comment. Also the files of a
// pair, and ecpunpack's text of a bitstream's EBRs kept beside it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ecp5/bitstream.h"
#include "pattern.h"

struct ecp5_rom {
    std::string text;
    rom_geometry geometry;
    uint32_t fill_seed = 0;
    uint32_t new_seed = 0;
};

struct ecp5_pair {
    std::string dir;
    std::string device;  // 25k, 45k or 85k
    std::vector<ecp5_rom> roms;
};

inline std::filesystem::path ecp5_data(const std::string& name) {
    return std::filesystem::path(ECP5_DATA_DIR) / name;
}

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<ecp5_pair> ecp5_pairs() {
    std::ifstream in(ecp5_data("ecp5-manifest.txt"));
    EXPECT_TRUE(in) << "no tests/data/ecp5-manifest.txt";
    std::vector<ecp5_pair> pairs;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line.substr(0, line.find('#')));
        ecp5_pair pair;
        if (!(fields >> pair.dir >> pair.device)) continue;
        for (std::string field; fields >> field;) {
            ecp5_rom rom{field, {}, 0, 0};
            char x = 0, colon1 = 0, colon2 = 0;
            std::istringstream parts(field);
            parts >> rom.geometry.depth >> x >> rom.geometry.width >> colon1 >> std::hex >> rom.fill_seed >>
                colon2 >> rom.new_seed;
            EXPECT_TRUE(parts && x == 'x' && colon1 == ':' && colon2 == ':') << line;
            pair.roms.push_back(rom);
        }
        EXPECT_FALSE(pair.roms.empty()) << line;
        pairs.push_back(pair);
    }
    EXPECT_FALSE(pairs.empty());
    return pairs;
}

// ecpunpack's ".bram_init N" sections, by EBR number: 256 lines of 8 words
// of 9 bits in hex each.
inline std::map<uint32_t, ecp5::ebr_contents> unpacked_ebrs(const std::filesystem::path& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::map<uint32_t, ecp5::ebr_contents> ebrs;
    for (std::string line; std::getline(in, line);) {
        uint32_t id = 0;
        if (std::sscanf(line.c_str(), ".bram_init %u", &id) != 1) continue;
        ecp5::ebr_contents& words = ebrs[id];
        for (uint32_t i = 0; i < ecp5::ebr_words;) {
            EXPECT_TRUE(std::getline(in, line)) << path;
            std::istringstream row(line);
            for (uint32_t k = 0; k < ecp5::ebr_frame_words; ++k, ++i)
                EXPECT_TRUE(row >> std::hex >> words[i]) << line;
        }
    }
    return ebrs;
}

// The stream read, or a test failure with the reader's message.
inline ecp5::bitstream read_ok(const std::vector<uint8_t>& bytes) {
    auto read = ecp5::read_bitstream(bytes);
    if (auto* error = std::get_if<ecp5::refusal>(&read)) ADD_FAILURE() << ecp5::refusal_text(*error);
    return std::holds_alternative<ecp5::bitstream>(read) ? std::get<ecp5::bitstream>(read)
                                                         : ecp5::bitstream{};
}
