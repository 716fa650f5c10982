// The plan of a run, made whole before anything is patched or written:
// the file as its family reads it (family.h: the first family that knows
// the file by its content), a list of images (a single configuration stream
// is a list of one, an iCE40 warm boot file holds up to four), the run's
// ROMs, and where each ROM lies among each image's block RAMs. The report,
// --check, the ROM map, the patch, --extract and --verify all work from it.
#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "family.h"
#include "pattern.h"
#include "rom-slices.h"
#include "swap.h"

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
    family_image image;               // its name, place and block RAMs, which the ROM locations are among
    std::vector<locate_result> roms;  // one per ROM of the run; found or not
    // With a map, each ROM's slices as the image holds them (none where it
    // holds none), read once for every patch of the run.
    std::vector<std::vector<slice>> held{};
};

// What a refusal is about: the file's content, the run as a whole (a fill
// whose slices repeat), or the file as another design than the one the ROM
// map was made from.
enum class refused_for : uint8_t { file, run, design };

struct run_plan {
    const bram_model* model = nullptr;  // the family's; set whenever error is empty
    bool several = false;               // images named and chosen by --image (family_file::several)
    std::vector<planned_image> images;  // in file order
    uint32_t bundled = 0;               // a file of several images read as one: how many (family_file::bundled)
    std::any kept;                      // what the family keeps of the file to write it (family_file::kept)
    std::string error;                  // why the run is refused, for "TOP: ERROR"
    refused_for refused = refused_for::file;
};

// The images of the file, each strictly decoded, with no ROM located yet.
// `entry` (every_image or the boot entry --image names) selects images.
[[nodiscard]] run_plan map_images(const std::vector<uint8_t>& file, int entry);

// map_images, then every ROM found from the slices of the image it was built
// from (slice by slice, or block RAM by block RAM where they repeat:
// locate_built_rom), in every selected image. A single stream must hold
// every ROM; in a file of several images (family_file::several) an image
// holding none of a ROM is one the ROM is not part of (unless --image names
// it), one holding part of it is refused, and so is a ROM no image holds. Then no two ROMs may claim one slice of a block RAM.
[[nodiscard]] run_plan plan_by_slices(const std::vector<uint8_t>& file, int entry,
                                      const std::vector<run_rom>& roms);

// Why a ROM map cannot be written for, or read on, the plan's file (a
// family's file of several images, whose block RAMs a map names by their
// number alone); empty when it can.
[[nodiscard]] std::string map_refused(const run_plan& plan);

// Two ROMs that claim one slice of a block RAM (or one block RAM in two port
// geometries), named by their files; empty when there are none.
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
    const std::vector<family_bram>* brams;  // those it is among
    const bram_model* model;
};
[[nodiscard]] std::vector<placed_location> locations_of(const run_plan& plan, std::size_t r);

// What a patch of one ROM in one image changed.
struct rom_patch_count {
    uint32_t words_changed = 0;  // ROM words (of the depth) whose value changed
    patch_count bram;            // the words of the block RAMs written over
};

// Writes each ROM's new image (raw, of its geometry) over every copy in the
// planned images; one count per image and ROM, zero where it is not.
[[nodiscard]] std::vector<std::vector<rom_patch_count>> apply_plan(
    const run_plan& plan, const std::vector<run_rom>& roms, const std::vector<std::vector<uint8_t>>& images,
    std::vector<uint8_t>& file);

// Every byte the patches changed lies in one of these ranges: in front of
// the first the output is the input, and the family's writer takes its
// check values up there.
[[nodiscard]] std::vector<byte_range> changed_bytes(const std::vector<std::vector<rom_patch_count>>& counts);

// Writes the patched file through write in one block with every check value
// recomputed; the count is of those and of the block RAMs' own (counts).
[[nodiscard]] crc_count write_patched_file(const run_plan& plan,
                                           const std::vector<std::vector<rom_patch_count>>& counts,
                                           std::vector<uint8_t>& file, const bytes_writer& write);
