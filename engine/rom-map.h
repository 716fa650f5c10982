// The ROM map: where every located ROM of a design lies in its bitstream,
// as a small versioned text file that a person can read and a script can
// parse, written by --save-map and read by --map. It also holds a
// fingerprint of the design: the file with the mapped ROM bits and the
// stored CRC values left out, so that every bitstream of one design, built
// or patched with any ROM contents, has the same one. Its last line is a
// check value over the text above it, so that a map changed by hand or
// damaged is refused: the fingerprint cannot see where the map puts the
// ROMs. The format is set out in romswap(1), under "THE ROM MAP".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pattern.h"
#include "plan.h"
#include "swap.h"

// Version 1 had no check line and no constant bits.
inline constexpr uint32_t rom_map_version = 2;

struct map_image {
    uint32_t offset = 0;
    uint32_t length = 0;
};

struct map_bram {
    uint32_t rom = 0;    // index into rom_map::roms
    uint32_t image = 0;  // index into rom_map::images
    std::array<uint32_t, 2> id{};  // the block RAM's, as family_bram::id (an iCE40's bank and column)
    uint32_t geometry = 0;  // port geometry k
    std::vector<slice_copy> copies;
};

struct rom_map {
    const bram_model* model = nullptr;  // the family's: the design line names it
    bool several = false;  // a file of several images, as family_file::several
    uint32_t file_bytes = 0;
    uint64_t fingerprint = 0;
    std::vector<map_image> images;
    std::vector<rom_geometry> roms;
    std::vector<std::vector<constant_bit>> constants;  // one list per ROM, as run_rom::constant
    std::vector<map_bram> brams;                       // by ROM, then image and block RAM
};

// FNV-1a (64 bits) of the file with every bit of the plan's located ROM
// slices taken as zero, and every stored check value as the family then
// has it (iCE40: zero; ECP5: an EBR's worked out anew).
[[nodiscard]] uint64_t design_fingerprint(const std::vector<uint8_t>& file, const run_plan& plan);

// The map of a plan whose ROMs were located, with the file's fingerprint.
[[nodiscard]] rom_map map_of_plan(const std::vector<uint8_t>& file, const run_plan& plan,
                                  const std::vector<run_rom>& roms);

[[nodiscard]] std::string map_text(const rom_map& map);

// "check 0x<16 hex digits>\n": the line that ends a map whose other lines
// are text, the value being FNV-1a (64 bits) of text's bytes.
[[nodiscard]] std::string map_check_line(std::string_view text);

struct map_parse {
    rom_map map;
    std::string error;  // with its line number; empty when the text is a whole, consistent map
};
// Refused: a text whose last line is not the check line of the text above
// it, and a map that no located ROMs of a bitstream could give: lines out of
// order or shape, a field outside the ROM, the file or the block RAM, two
// ROMs on one slice of a block RAM (or on one block RAM in two port
// geometries), a slice held less often than another.
[[nodiscard]] map_parse parse_map(const std::vector<uint8_t>& text);

// The plan of the map's ROMs in file: its images decoded as usual (a decode
// error is the plan's error), each ROM where the map puts it. When the file
// is laid out otherwise or its fingerprint differs, the error is not_design,
// refused for the design.
[[nodiscard]] run_plan plan_from_map(const std::vector<uint8_t>& file, const rom_map& map,
                                     const std::string& not_design);
