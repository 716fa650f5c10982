// Locating a ROM block RAM by block RAM: for a design built from an image
// whose slices repeat or are zero (firmware padded with zeros, instructions
// that share their low bits), where one slice says nothing about its place,
// every lane of a block RAM in one port geometry must be exactly what
// synthesis lays there, in one of the family's arrangements (family.h), for
// one run of data bits and addresses of the image. The result is the
// location that patch_rom writes, as slice matching gives it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "family.h"
#include "pattern.h"
#include "rom-slices.h"
#include "swap.h"

// A block RAM laid out in one of the family's arrangements from data bit
// b0 and chunk c0 of the ROM on.
struct bram_layout {
    uint32_t arrangement = 0;  // the model's arrangement a
    uint32_t geometry = 0;     // port geometry k in which the lanes are read
    uint32_t first_bit = 0;    // b0
    uint32_t first_chunk = 0;  // c0, in units of 256 addresses
};

// The lanes of such a block RAM that hold a slice of a ROM of geometry g: the
// others lie past its width or depth, and hold zero.
[[nodiscard]] std::vector<slice_copy> layout_copies(const bram_layout& layout, const bram_model& model,
                                                    rom_geometry g);

// "data bits 0-3 at addresses 0-1023 in 1024 x 4": the part a layout holds.
[[nodiscard]] std::string describe_layout(const bram_layout& layout, const bram_model& model, rom_geometry g);

// Every layout under which all lanes of the block RAM in its geometry are
// the image's (from, the image_slices of geometry g) at the lanes' places,
// reading zero past the width and the depth. An all-zero block RAM has
// none: it cannot be told from an unused one.
[[nodiscard]] std::vector<bram_layout> bram_layouts(const family_bram& bram, const bram_model& model,
                                                    const std::vector<slice>& from, rom_geometry g);

// A block RAM is located when exactly one layout explains it; the ROM when
// every slice is held, each as often as every other. Refused, naming block
// RAMs, data bits and addresses, when two layouts explain one block RAM (two
// block RAMs alike), or when parts are missing or copies uneven.
[[nodiscard]] locate_result locate_rom_by_bram(const std::vector<family_bram>& candidates,
                                               const bram_model& model, const std::vector<slice>& from,
                                               rom_geometry g);

// The ROM built from an image: slice by slice (locate_rom, with the lookup
// made once for from and shared by every image) when its slices are all
// different and none is zero, else block RAM by block RAM.
[[nodiscard]] locate_result locate_built_rom(const std::vector<family_bram>& candidates,
                                             const bram_model& model, const std::vector<slice>& from,
                                             const slice_lookup& lookup);
[[nodiscard]] locate_result locate_built_rom(const std::vector<family_bram>& candidates,
                                             const bram_model& model, const std::vector<slice>& from,
                                             rom_geometry g);
