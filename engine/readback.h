// Reading a located ROM back out of the block RAMs that hold it: the image
// the file holds (every copy of a slice must agree), and whether it holds
// a given image in every copy. Works on the block RAMs a plan read from TOP.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pattern.h"
#include "plan.h"
#include "rom-slices.h"

struct held_rom {
    std::vector<slice> slices;  // image_slices of the image held (slices_image gives it raw)
    std::string disagreement;   // two copies of a slice that differ, named; empty if none
};

// The ROM as the locations hold it, over all their copies.
[[nodiscard]] held_rom read_rom(const std::vector<placed_location>& places, rom_geometry g);

// Where the locations' copies differ from the image of those slices: the
// first address, its data bits that differ and the first block RAM holding
// one; empty when every copy holds the image.
[[nodiscard]] std::string image_difference(const std::vector<placed_location>& places, rom_geometry g,
                                           const std::vector<slice>& expected);

// The words of the depth in which two images of geometry g, as slices, differ.
[[nodiscard]] uint32_t words_differing(const std::vector<slice>& a, const std::vector<slice>& b,
                                       rom_geometry g);
