// The ROM map: where every located ROM of a design lies in its bitstream,
// as a small versioned text file that a person can read and a script can
// parse, written by --save-map and read by --map. It also holds a
// fingerprint of the design: the file with the mapped ROM bits and the
// stored CRC values left out, so that every bitstream of one design, built
// or patched with any ROM contents, has the same one. The format is set out
// in romswap(1), under "THE ROM MAP".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pattern.h"
#include "plan.h"
#include "swap.h"

inline constexpr uint32_t rom_map_version = 1;

struct map_image {
    uint32_t offset = 0;
    uint32_t length = 0;
};

struct map_bram {
    uint32_t rom = 0;    // index into rom_map::roms
    uint32_t image = 0;  // index into rom_map::images
    uint32_t bank = 0;    // or, through a family's bram_model, the block RAM's id
    uint32_t column = 0;  // 0 there
    uint32_t geometry = 0;  // port geometry k
    std::vector<slice_copy> copies;
};

struct rom_map {
    const bram_model* model = nullptr;  // the family's, when its file is read through one
    bool warm_boot = false;
    uint32_t file_bytes = 0;
    uint64_t fingerprint = 0;
    std::vector<map_image> images;
    std::vector<rom_geometry> roms;
    std::vector<map_bram> brams;  // by ROM, then image, bank and column
};

// FNV-1a (64 bits) of the file with every stored CRC value and every bit of
// the plan's located ROM slices taken as zero.
[[nodiscard]] uint64_t design_fingerprint(const std::vector<uint8_t>& file, const run_plan& plan);

// The map of a plan whose ROMs were located, with the file's fingerprint.
[[nodiscard]] rom_map map_of_plan(const std::vector<uint8_t>& file, const run_plan& plan,
                                  const std::vector<run_rom>& roms);

[[nodiscard]] std::string map_text(const rom_map& map);

struct map_parse {
    rom_map map;
    std::string error;  // with its line number; empty when the text is a whole, consistent map
};
[[nodiscard]] map_parse parse_map(const std::vector<uint8_t>& text);

// The plan of the map's ROMs in file: its images decoded as usual (a decode
// error is the plan's error), each ROM where the map puts it. When the file
// is laid out otherwise or its fingerprint differs, the error is not_design,
// refused for the design.
[[nodiscard]] run_plan plan_from_map(const std::vector<uint8_t>& file, const rom_map& map,
                                     const std::string& not_design);
