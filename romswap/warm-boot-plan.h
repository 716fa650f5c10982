// romswap's plan for a warm boot file: which of its images to patch, and
// where the ROM lies in each of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "slices.h"
#include "stream-map.h"
#include "swap.h"
#include "warm-boot.h"

struct image_patch {
    bool selected = false;  // patched when its ROM is found
    locate_result located;  // of a selected image
    patch_count words;
};

struct warm_boot_plan {
    std::vector<boot_image> images;
    std::vector<image_patch> patches;  // one per image
    stream_map map;                    // every image's CRC resets and check values, in file order
    std::string error;
};

// Maps the file and finds the ROM (the slices of the image it was built from) in the images to patch: those
// of `entry`, or for every_image each image that holds any of it. Refuses an image that holds only part of
// the ROM, and a file where no image to patch holds it. With the fill the design was built from, an image
// that holds a larger fill of its seed is refused as a single file is.
[[nodiscard]] warm_boot_plan plan_warm_boot_patch(const std::vector<uint8_t>& file, int entry,
                                                  const std::vector<slice>& from, rom_geometry g,
                                                  std::optional<fill_origin> fill);

// Writes the new image's slices over every copy of the ROM in the planned images.
void patch_warm_boot_file(warm_boot_plan& plan, const std::vector<slice>& rom, std::vector<uint8_t>& file);
