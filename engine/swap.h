// Finding a ROM's slices among an image's block RAMs (its candidates) in
// each port geometry of the family's model (family.h), in one pass with one
// lookup of the slices made for all images, and writing a new image's
// slices over every copy, the family putting the words into the file.
#pragma once

#include <any>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "family.h"
#include "pattern.h"
#include "rom-slices.h"

// Slice `lane` of a block RAM holds image slice `slice`.
struct slice_copy {
    uint32_t lane;
    uint32_t slice;
};

// A block RAM that holds part of the ROM. It is named by its place among the
// candidates it was located in (an image's, which its plan keeps), and every
// user of a location is given those candidates with it.
struct rom_bram {
    uint32_t candidate = 0;  // index into the candidates
    uint32_t geometry = 0;   // port geometry k
    std::vector<slice_copy> copies;
};

struct rom_location {
    std::vector<rom_bram> brams;  // in the candidates' order
    uint32_t copies = 0;          // of each image slice
};

struct locate_result {
    bool found = false;
    bool any_slice = false;  // some block RAM holds some slice, found whole or not
    rom_location location;
    std::string problem;  // why the ROM was not found
    bool uneven = false;  // problem is check_copies' uneven: what to do depends on how the ROM was built
    // With a fill, why the stream holds more of it than the ROM has: a design
    // built with the larger fill holds its first data bit above the width at
    // the first 256 addresses, and its chunk past the depth.
    std::string larger;
};

// Whether the block RAMs found hold the whole ROM, count[i] being the copies
// of slice i: the slices without one, or else, when copies are uneven, why
// ("ROM copies uneven: 2 copies of data bits 12-13 at addresses 0-2047 (in
// bank 0 column 3, bank 1 column 4); 1 copy of ...", naming the block RAMs
// of the slices found more often). Both empty: count[0]
// copies of every slice. name(bram) names each block RAM.
struct copy_check {
    std::vector<uint32_t> missing;
    std::string uneven;
};
[[nodiscard]] copy_check check_copies(const std::vector<uint32_t>& count, const std::vector<rom_bram>& brams,
                                      rom_geometry g,
                                      const std::function<std::string(const rom_bram&)>& name);

// Why a slice of the image the design was built from cannot be located, or
// an empty string: two equal slices (a block RAM slice equal to both could be
// either), or an all-zero one (every unused lane of a block RAM equals it).
[[nodiscard]] std::string ambiguous_slices(const std::vector<slice>& from, rom_geometry g);

// A fill's words are the first words of a deeper fill of the same seed, and
// its bits the low bits of a wider one's up to the next multiple of 32, so a
// design built with such a larger fill matches g in part.
struct fill_origin {
    uint32_t seed = 1;
    uint32_t chain_end = 0;  // the last link of fill_image(g, seed), which continues it
};

// What a block RAM slice may be: a slice of the image the design was built
// from (its index there), and with a fill, a slice of the larger fill that
// only a design built with that one holds (its index in the larger fill).
struct slice_match {
    int32_t from = -1;
    int32_t beyond = -1;
};

// The slices looked for, by value, and which 16-bit heads they have, for a
// quick look: made once, and looked up in every block RAM of every image.
// No sort: the values sit in an open-addressed table of their hashes.
struct slice_lookup {
    std::vector<std::pair<slice, slice_match>> index;  // each value once, in the order first given
    std::vector<uint32_t> slots;  // 1 + the index entry whose value hashes here, or 0: free
    uint32_t shift = 63;          // a hash's top 64 - shift bits pick its first slot
    std::bitset<std::size_t{1} << head_bits> heads;
    bool zero_from = false;    // an all-zero slice is among from's
    bool zero_beyond = false;  // and among the larger fill's
    // from's slices are all different and none is zero, so that a block RAM
    // slice equal to one tells where it sits (ambiguous_slices says why not)
    bool unique_from = true;
    // Why not: the first slice of from equal to one before it, with the first
    // of that value, and the first all-zero one; -1 for none.
    int32_t equal_first = -1;
    int32_t equal_later = -1;
    int32_t first_zero = -1;
    uint32_t from_count = 0;
    rom_geometry g;
    rom_geometry larger;  // the larger fill's geometry, g when there is none
};

// What s may be, or null when it is none of the slices looked for.
[[nodiscard]] const slice_match* find_slice(const slice_lookup& lookup, const slice& s);

// The lookup for from, with the telling slices of the larger fill of fill's
// seed when the design was built from a fill. Of equal slices of from the
// first is the one found.
[[nodiscard]] slice_lookup make_lookup(const std::vector<slice>& from, rom_geometry g,
                                       std::optional<fill_origin> fill);

// ambiguous_slices of the slices a lookup was made for, as it found them.
[[nodiscard]] std::string ambiguous_slices(const slice_lookup& lookup);

// Every slice of every candidate, in each port geometry, that equals a slice
// of from is a copy of it. Found only when every slice of from has copies,
// each as many, and no block RAM matches in two port geometries. Slices that
// match nothing are left alone. The same pass fills `larger` when the ROM is
// found and the lookup has a larger fill.
[[nodiscard]] locate_result locate_rom(const std::vector<family_bram>& candidates, const bram_model& model,
                                       const slice_lookup& lookup);
[[nodiscard]] locate_result locate_rom(const std::vector<family_bram>& candidates, const bram_model& model,
                                       const std::vector<slice>& from, rom_geometry g);

struct patch_count {
    uint32_t changed = 0;  // words whose value changed
    uint32_t total = 0;    // words of the block RAMs written over
    // For each block RAM with a changed word, its first and last changed
    // bytes: every byte the patch changed lies in one of these.
    std::vector<byte_range> changes;
    // Check values the block RAMs carry of their own (family.h), written
    // anew, and of them those that changed.
    uint32_t checks = 0;
    uint32_t checks_changed = 0;
};

// The run's copy of an image's block RAMs as its ROMs write them, one
// after the other, so that each ROM keeps what an earlier one wrote into
// other lanes of a block RAM: a block RAM is copied when first written.
// A run of one ROM writes each block RAM once, from one scratch copy.
struct written_brams {
    const std::vector<family_bram>* read;  // as the file was read
    bool keep = true;                      // several ROMs: what each wrote is kept
    std::vector<std::optional<family_bram>> written{};
    family_bram scratch{};
};
[[nodiscard]] family_bram& written_bram(written_brams& brams, uint32_t candidate);

// Writes the new image's slices (image_slices of the same geometry) over
// every copy in file, the location being among brams' candidates; the other
// bits of those block RAMs stay.
// kept is what the family kept of the file (family_file::kept).
[[nodiscard]] patch_count patch_rom(const rom_location& location, written_brams& brams, const bram_model& model,
                                    const std::any& kept, const std::vector<slice>& rom,
                                    std::vector<uint8_t>& file);
