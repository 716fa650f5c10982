// Finding a ROM's slices among a stream's candidate BRAM positions in all four
// port geometries, writing a new image's slices over every copy in the
// stream's bytes, and writing the bytes out through the tracked stream with
// every CRC check value recomputed. BRAM words and check values are most
// significant byte first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stream-map.h"
#include "pattern.h"
#include "irw.h"
#include "slices.h"

// Slice `lane` (0 to 15) of a block RAM holds image slice `slice`.
struct slice_copy {
    uint32_t lane;
    uint32_t slice;
};

struct rom_bram {
    bram_position position;
    uint32_t geometry = 0;  // port geometry k
    std::vector<slice_copy> copies;
};

struct rom_location {
    std::vector<rom_bram> brams;  // in order of bank, then column
    uint32_t copies = 0;          // of each image slice
};

struct locate_result {
    bool found = false;
    bool any_slice = false;  // some block RAM holds some slice, found whole or not
    rom_location location;
    std::string problem;  // why the ROM was not found
};

// Whether the block RAMs found hold the whole ROM, count[i] being the copies
// of slice i: the slices without one, or else, when copies are uneven, why
// ("ROM copies uneven: 2 copies of data bits 12-13 at addresses 0-2047; 1
// copy of ..."). Both empty: count[0] copies of every slice.
struct copy_check {
    std::vector<uint32_t> missing;
    std::string uneven;
};
[[nodiscard]] copy_check check_copies(const std::vector<uint32_t>& count, rom_geometry g);

// Why a slice of the image the design was built from cannot be located, or
// an empty string: two equal slices (a block RAM slice equal to both could be
// either), or an all-zero one (every unused lane of a block RAM equals it).
[[nodiscard]] std::string ambiguous_slices(const std::vector<slice>& from, rom_geometry g);

// Every slice of every candidate, in each port geometry, that equals a slice
// of from (whose slices are all different) is a copy of it. Found only when
// every slice of from has copies, each as many, and no position matches in
// two port geometries. Slices that match nothing are left alone.
[[nodiscard]] locate_result locate_rom(const std::vector<bram_position>& candidates,
                                       const std::vector<slice>& from, rom_geometry g);

// A fill's words are the first words of a deeper fill of the same seed, and
// its bits the low bits of a wider one's up to the next multiple of 32, so a
// design built with such a larger fill matches g in part. Why the stream
// holds more of the fill than g has, or an empty string.
struct fill_origin {
    uint32_t seed = 1;
    uint32_t chain_end = 0;  // the last link of fill_image(g, seed), which continues it
};
[[nodiscard]] std::string larger_fill(const std::vector<bram_position>& candidates, rom_geometry g,
                                      fill_origin fill);

struct patch_count {
    uint32_t changed = 0;  // words whose value changed
    uint32_t total = 0;    // words of the block RAMs written over
};

// Writes the new image's slices (image_slices of the same geometry) over
// every copy; the other bits of those block RAMs stay.
[[nodiscard]] patch_count patch_rom(const rom_location& location, const std::vector<slice>& rom,
                                    std::vector<uint8_t>& stream);

struct crc_count {
    uint32_t rewritten = 0;  // check values written
    uint32_t changed = 0;    // of them, those that differ from the stored ones
};

// Copies the whole stream to out, every byte as it is except the stored CRC
// values, each replaced by the output's register since the preceding reset.
[[nodiscard]] crc_count write_stream(const std::vector<uint8_t>& stream, const stream_map& map,
                                     irw_file& out);
