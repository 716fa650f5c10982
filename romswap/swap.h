// Finding the fill image's ROM among a stream's candidate BRAM positions,
// writing a new image's slices over every copy of it in the stream's bytes,
// and writing the bytes out through the tracked stream with every CRC check
// value recomputed. BRAM words and check values are most significant byte first.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bram-map.h"
#include "irw.h"
#include "slices.h"

struct rom_location {
    rom_arrangement arrangement = rom_arrangement::current;
    std::array<std::vector<bram_position>, slice_count> copies;  // of each slice
};

struct locate_result {
    bool found = false;
    bool any_slice = false;  // some copy of a slice, found or not
    rom_location location;
    std::string problem;  // why the ROM was not found
};

// Tries the arrangements in search order and keeps the first that has any
// copy of a fill slice; found only when it has every slice, each as often.
[[nodiscard]] locate_result locate_rom(const std::vector<bram_position>& candidates, const rom_words& fill);

struct patch_count {
    uint32_t changed = 0;  // words whose value changed
    uint32_t total = 0;    // words written over
};

// Writes rom's slices, in the location's arrangement, over every copy.
[[nodiscard]] patch_count patch_rom(const rom_location& location, const rom_words& rom,
                                    std::vector<uint8_t>& stream);

struct crc_count {
    uint32_t rewritten = 0;  // check values written
    uint32_t changed = 0;    // of them, those that differ from the stored ones
};

// Copies the whole stream to out, every byte as it is except the stored CRC
// values, each replaced by the output's register since the preceding reset.
[[nodiscard]] crc_count write_stream(const std::vector<uint8_t>& stream, const stream_map& map,
                                     irw_file& out);
