// Warm boot files made in a test from whole configuration streams, as
// icemulti writes them without alignment: the entry table, then the images
// one after the other.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "harness.h"
#include "warm-boot.h"

// The power-on entry and every warm boot entry without an image of its own
// name image 0.
inline bytes warm_boot_file(const std::vector<bytes>& images, bool cold_boot = false) {
    std::vector<uint32_t> offsets;
    uint32_t next = boot_table_bytes;
    for (const bytes& image : images) {
        offsets.push_back(next);
        next += static_cast<uint32_t>(image.size());
    }
    bytes file;
    for (uint32_t entry = 0; entry < boot_entry_count; ++entry) {
        const uint32_t offset = entry >= 1 && entry <= images.size() ? offsets[entry - 1] : offsets[0];
        const auto bytes_of_entry = boot_entry(offset, entry == 0 && cold_boot);
        file.insert(file.end(), bytes_of_entry.begin(), bytes_of_entry.end());
    }
    for (const bytes& image : images) file.insert(file.end(), image.begin(), image.end());
    return file;
}

// Points entry `entry` at offset, as icemulti would have written it.
inline void set_boot_offset(bytes& file, uint32_t entry, uint32_t offset) {
    const auto bytes_of_entry = boot_entry(offset, false);
    std::copy(bytes_of_entry.begin() + 9, bytes_of_entry.begin() + 12,
              file.begin() + entry * boot_entry_bytes + 9);
}
