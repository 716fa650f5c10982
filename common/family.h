// What a family of FPGAs gives the programs: one record of plain facts and
// functions, filled in by the family's own folder (ice40/family.cpp,
// ecp5/family.cpp) and listed with the others by the build
// (engine/families.h), so that the generic folders and the engine name no
// family: they ask the families. The engine sees a file as images, an image
// as block RAMs, and a block RAM as the ROM slices (rom-slices.h) it holds
// in each of its port geometries; the family reads and writes the bytes.
#pragma once

#include <any>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "rom-slices.h"

// What content given as a ROM image is when it is a family's file (image-file.h).
using file_look = std::string (*)(std::span<const uint8_t> content);

// No family's block RAM holds more slices in one port geometry, nor has
// more port geometries.
inline constexpr uint32_t max_bram_lanes = 128;
inline constexpr uint32_t max_port_geometries = 8;

// A block RAM of a file: its contents in the family's own words, and where
// the file holds them, which only the family knows.
struct family_bram {
    // Its number in the family's own terms, as the ROM map gives it: an
    // iCE40's bank and column, an ECP5 EBR's number (and its image in a
    // multiboot file, which no map names).
    std::array<uint32_t, 2> id{};
    std::vector<uint16_t> words;  // an iCE40 block RAM: 256 rows of 16 bits; an ECP5 EBR: 2048 of 9
    uint32_t at = 0;              // its place among what the family keeps of the file (family_file::kept)
};

// An image of a file: a configuration of its own, which a file of several
// boots one or another of.
struct family_image {
    // In a file whose images --image chooses among: "image at byte 160
    // (power-on, warm boot 0)", which names its block RAMs in messages too;
    // else empty.
    std::string name;
    uint32_t offset = 0;  // of its first byte
    uint32_t length = 0;
    bool selected = true;  // --image names it, or no --image was given
    std::vector<family_bram> brams;  // in the order reports list them
};

struct family_file {
    std::vector<family_image> images;  // in file order
    bool several = false;  // images named and chosen by --image (an iCE40 warm boot file)
    uint32_t bundled = 0;  // a file of several images read as one (ECP5 multiboot): how many, else 0
    std::string error;     // why the file is refused ("CRC mismatch at byte 330: ..."), or empty
    // What the family keeps of the file for writing it back: where each
    // block RAM's words lie, and where the check values lie and what they
    // cover.
    std::any kept;
};

// --image not given: every image of the file.
inline constexpr int every_image = -1;

// Bytes first to last of a file, both included.
struct byte_range {
    uint32_t first = 0;
    uint32_t last = 0;
};

// What writing a block RAM's words back into its file changed.
struct bram_stored {
    uint32_t changed = 0;  // words whose value changed
    byte_range changes;    // the first and last byte changed, when a word was
    bool checked = false;        // the block carries a check value of its own, written anew
    bool check_changed = false;  // and it differs from the stored one
};

// The check values written with a file.
struct crc_count {
    uint32_t rewritten = 0;  // check values written
    uint32_t changed = 0;    // of them, those that differ from the stored ones
};

// Where a file goes, in one block.
using bytes_writer = std::function<void(std::span<const uint8_t> bytes)>;

// Where lane n of a block RAM sits in a ROM laid out from data bit b0 and
// chunk c0 (of 256 addresses) on: data bit b0 + bit, chunk c0 + chunk.
struct lane_offset {
    uint32_t bit;
    uint32_t chunk;
};

// A family's block RAMs as the engine sees them: each holds, in each of its
// port geometries (0 up), lanes(k) slices of 256 bits, laid out by
// synthesis in one of the family's arrangements.
struct bram_model {
    // The ROM map's words: the design line's for a file of one image and
    // for one of several ("single", "warm-boot"; null where a family's map
    // has none), the words naming a block RAM before each of its ids
    // ("bank", "column"; null past the last), the same as the header comment
    // and an error message give them ("bank, column", "bank B column C").
    std::array<const char*, 2> map_kinds;
    std::array<const char*, 2> id_words;
    const char* id_fields;
    const char* id_pattern;
    // A file of several images, for messages ("a multi-image (warm boot)
    // file", "warm boot file") and the maps: no more images, behind its
    // first bytes (an entry table).
    const char* several_kind;
    const char* several_word;
    const char* single_kind;  // "a single configuration stream"
    uint32_t max_images;
    uint32_t first_image_byte;
    uint32_t max_brams;  // no image of the family has more
    uint32_t geometries;
    uint32_t words;          // of a block RAM, as reports count them
    const char* word_name;   // "rows": what a report calls them
    const char* word_kind;   // "16-bit rows"
    std::string (*geometry_name)(uint32_t k);  // "1024 x 18"
    uint32_t (*lanes)(uint32_t k);
    // "bank 1 column 3", "EBR 5": a block RAM as messages and reports name it.
    std::string (*bram_name)(const family_bram& bram);

    // The ways synthesis lays a ROM into block RAMs, tried in order: whether
    // arrangement a is read in port geometry k, where it puts lane n, and
    // what a message calls it ("256 x 16 wired as 2048 x 2").
    uint32_t arrangements;
    bool (*read_in)(uint32_t a, uint32_t k);
    lane_offset (*place)(uint32_t a, uint32_t k, uint32_t n);
    std::string (*layout_name)(uint32_t a, uint32_t k);

    // The file's images and block RAMs, each strictly read; `entry`
    // (every_image, or the boot entry --image names) selects images.
    family_file (*read)(const std::vector<uint8_t>& file, int entry);
    // Lane n of geometry k, all of them (into out, lanes(k) long), and,
    // where the family can take them out for less, addresses 0 to 15
    // (slice_head) of each (null: the engine takes the slices), with
    // whether all lanes of geometry k come out at once for less than two
    // one by one.
    slice (*slice_of)(const family_bram& bram, uint32_t k, uint32_t n);
    void (*slices)(const family_bram& bram, uint32_t k, std::span<slice> out);
    void (*heads)(const family_bram& bram, uint32_t k, std::span<uint16_t> out);
    bool (*all_at_once)(uint32_t k);
    // Writes *lanes[n] as lane n of geometry k for each lane given (not
    // null); every other bit stays.
    void (*write_slices)(family_bram& bram, uint32_t k, std::span<const slice* const> lanes);
    // Puts bram's words where file holds them (file and kept are the ones
    // read gave bram from), its own check value, if it has one, worked out
    // anew; the words changed are counted against before, the block RAM as
    // the file holds it now.
    bram_stored (*store)(std::span<uint8_t> file, const std::any& kept, const family_bram& bram,
                         const family_bram& before);
    // Writes the file through write with every check value the blocks do
    // not carry recomputed; bytes outside changes are as read.
    crc_count (*write)(std::vector<uint8_t>& file, const std::any& kept, const std::vector<byte_range>& changes,
                       const bytes_writer& write);
    // Every such check value taken as zero, for a fingerprint of the design
    // (null: there are none).
    void (*clear_checks)(std::vector<uint8_t>& file, const std::any& kept);
};

struct family {
    const char* stream_kind;     // "an iCE40 configuration stream": what a file too large is too large for
    std::size_t max_file_bytes;  // no configuration file of the family is larger (a whole number of MiB)
    // What content given as a ROM image is when it is one of the family's
    // configuration files ("an iCE40 configuration stream (its
    // synchronisation word at byte 4)"), or an empty string.
    file_look looks_like;
    const bram_model* brams;  // its block RAMs, as the engine reads and writes them
};
