// The plan of a run, made whole before anything is patched or written:
// the file as a list of images (a single configuration stream is a list of
// one, a warm boot file holds up to four), the run's ROMs, and where each ROM
// lies in each image. The report, --check, the ROM map, the patch, --extract
// and --verify all work from it. A file of a family read through its
// record's bram_model (family.h, the first family that knows the file) is
// one image whose candidates are the family's block RAMs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pattern.h"
#include "slices.h"
#include "stream-map.h"
#include "swap.h"
#include "warm-boot.h"

// A data bit that the image a design was built from holds at one value in
// every word. Synthesis ties that output of the ROM to the value (the block
// RAMs may hold it still, or not at all), so a new value of the bit never
// reaches the design.
struct constant_bit {
    uint32_t bit = 0;
    uint8_t value = 0;
};

// A ROM of the run: its shape and what the design was built from.
struct run_rom {
    std::string file;  // its new image (or where --extract writes it)
    rom_geometry geometry;
    std::string built_from;           // for the report: "the fill of seed 0x1", "as in fw.hex"
    std::vector<slice> from;          // the slices of that image; empty when a map places the ROM
    std::optional<fill_origin> fill;  // when it is a fill
    // With --from and no -g, when FROM does not fill the default geometry:
    // its words and widest word against it and the -g that fits, for the end
    // of a refusal to locate the ROM ("; FROM holds 1024 words, ...").
    std::string against_geometry;
    std::vector<constant_bit> constant;  // of FROM (or as the map records them), lowest first
    std::string from_file;  // with --from: FROM, for a refusal that names it
};

struct planned_image {
    boot_image image;                 // a single stream: at byte 0, the whole file, no entries;
                                      // its map's BRAM positions are the candidates of roms
    bool selected = true;             // --image names it, or no --image was given
    std::vector<locate_result> roms;  // one per ROM of the run; found or not
    // For a family the engine reads through its bram_model (family.h): its
    // block RAMs, which the ROM locations are among instead.
    std::vector<family_bram> brams;
    // With a map, each ROM's slices as the image holds them (none where it
    // holds none), read once for every patch of the run.
    std::vector<std::vector<slice>> held{};
};

// The candidates the image's ROM locations are among.
[[nodiscard]] inline const std::vector<bram_position>& candidates_of(const planned_image& planned) {
    return bram_candidates(planned.image.map);
}

// What a refusal is about: the file's content, the run as a whole (a fill
// whose slices repeat), or the file as another design than the one the ROM
// map was made from.
enum class refused_for : uint8_t { file, run, design };

struct run_plan {
    bool warm_boot = false;
    std::vector<planned_image> images;  // in file order
    stream_map checks;                  // every image's BRAM blocks, CRC resets and check values, in file order
    const bram_model* model = nullptr;  // the family's, when the file is read through one
    uint32_t family_images = 0;         // such a file of several images (ECP5 multiboot): how many
    std::string error;                  // why the run is refused, for "TOP: ERROR"
    refused_for refused = refused_for::file;
};

// The images of the file, each strictly decoded, with no ROM located yet.
// `entry` (every_image or the boot entry --image names) selects images.
[[nodiscard]] run_plan map_images(const std::vector<uint8_t>& file, int entry);

// map_images, then every ROM found from the slices of the image it was built
// from (slice by slice, or block RAM by block RAM where they repeat:
// locate_built_rom), in every selected image. A single stream must hold every ROM; in a
// warm boot file an image holding none of a ROM is one the ROM is not part
// of (unless --image names it), one holding part of it is refused, and so is
// a ROM no image holds. Then no two ROMs may claim one slice of a block RAM.
[[nodiscard]] run_plan plan_by_slices(const std::vector<uint8_t>& file, int entry,
                                      const std::vector<run_rom>& roms);

// Two ROMs that claim one slice of a block RAM (or one block RAM in two port
// geometries), named by their files; empty when there are none.
// Why a ROM map cannot be written for, or read on, the plan's file (a
// family's file of several images, whose block RAMs a map names by their
// number alone); empty when it can.
[[nodiscard]] std::string map_refused(const run_plan& plan);

[[nodiscard]] std::string claimed_twice(const run_plan& plan, const std::vector<run_rom>& roms);

// Whether two lanes of one block RAM, each in its port geometry, are bits
// that two ROMs cannot share: the same lane of one geometry, or any lanes of
// two (a block RAM is read in one).
[[nodiscard]] constexpr bool lanes_clash(uint32_t geometry, uint32_t lane, uint32_t other_geometry,
                                         uint32_t other_lane) {
    return geometry != other_geometry || lane == other_lane;
}

// The constant bits of a raw image of geometry g (ceil(WIDTH / 8) bytes a
// word, least significant first), lowest first.
[[nodiscard]] std::vector<constant_bit> constant_bits(const std::vector<uint8_t>& image, rom_geometry g);

// Why the new image (raw, of the ROM's geometry) cannot be patched in: the
// first of the ROM's constant bits it changes, at the first address where it
// does, and what to do; empty when it keeps them all.
[[nodiscard]] std::string changes_constant_bit(const run_rom& rom, const std::vector<uint8_t>& image);

// Where ROM r lies in each image that holds it, with the image's name (empty
// for a single stream).
struct placed_location {
    std::string image;
    const rom_location* location;
    const std::vector<bram_position>* candidates;  // those it is among
    const std::vector<family_bram>* brams = nullptr;  // or these, through model
    const bram_model* model = nullptr;
};
[[nodiscard]] std::vector<placed_location> locations_of(const run_plan& plan, std::size_t r);

// What a patch of one ROM in one image changed.
struct rom_patch_count {
    uint32_t words_changed = 0;  // ROM words (of the depth) whose value changed
    patch_count bram;            // the 16-bit words of the block RAMs written over
};

// Writes each ROM's new image (raw, of its geometry) over every copy in the
// planned images; one count per image and ROM, zero where it is not.
[[nodiscard]] std::vector<std::vector<rom_patch_count>> apply_plan(
    const run_plan& plan, const std::vector<run_rom>& roms, const std::vector<std::vector<uint8_t>>& images,
    std::vector<uint8_t>& file);

// Every byte the patches changed lies in one of these ranges: in front of
// the first the output is the input, and write_stream takes its register up
// there.
[[nodiscard]] std::vector<byte_range> changed_bytes(const std::vector<std::vector<rom_patch_count>>& counts);
