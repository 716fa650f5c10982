// What a family of FPGAs gives the programs: one record of plain facts and
// functions, filled in by the family's own folder (ice40/family.cpp) and
// listed with the others by the build (engine/families.h), so that the
// generic folders name no family: they ask the families.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rom-slices.h"

// What content given as a ROM image is when it is a family's file (image-file.h).
using file_look = std::string (*)(std::span<const uint8_t> content);

// A block RAM of a family whose ROMs the engine reads and writes through the
// record's bram_model: its name for messages, its contents in the family's
// own words, and where the file holds it, which only the family reads.
struct family_bram {
    std::string name;             // "EBR 5"
    uint32_t id = 0;              // its number in the family's own terms (an EBR's), as the ROM map gives it
    std::vector<uint16_t> words;  // the family's words (an ECP5 EBR: 2048 of 9 bits)
    std::vector<uint32_t> where;  // the family's own note of where the file holds them
};

struct family_brams {
    std::vector<family_bram> brams;  // in the order reports list them
    std::string error;               // why the file is refused ("CRC mismatch at byte 330: ..."), or empty
    uint32_t images = 0;             // a file of several images (ECP5 multiboot): how many, else 0
};

// What writing a block RAM's words back into its file changed.
struct bram_stored {
    uint32_t changed = 0;  // words whose value changed
    uint32_t first = 0;    // the first and last byte changed, when a word was
    uint32_t last = 0;
    bool check_changed = false;  // the block's check value, written anew, differs from the stored one
};

// Where lane n of a block RAM sits in a ROM laid out from data bit b0 and
// chunk c0 (of 256 addresses) on: data bit b0 + bit, chunk c0 + chunk.
struct lane_offset {
    uint32_t bit;
    uint32_t chunk;
};

// A family's block RAMs as the engine sees them: each holds, in each of its
// port geometries (0 up), lanes(k) slices of 256 bits (rom-slices.h).
struct bram_model {
    const char* name;       // "ecp5": the family as the ROM map names it
    const char* bram_word;  // "ebr": a block RAM as the map names it, before its id
    uint32_t max_brams;     // no file of the family has more
    uint32_t geometries;
    uint32_t words;                             // of a block RAM, as reports count them
    const char* word_kind;                      // "9-bit words": what a report counts them as
    std::string (*geometry_name)(uint32_t k);  // "1024 x 18"
    uint32_t (*lanes)(uint32_t k);
    lane_offset (*place)(uint32_t k, uint32_t n);
    family_brams (*read)(std::span<const uint8_t> file);
    std::vector<slice> (*slices)(const family_bram& bram, uint32_t k);
    // Writes *lanes[n] as lane n of geometry k for each lane given (not
    // null); every other bit stays.
    void (*write_slices)(family_bram& bram, uint32_t k, std::span<const slice* const> lanes);
    // Puts bram's words where file holds them, its check value worked out
    // anew; file is the one read gave bram from.
    bram_stored (*store)(std::span<uint8_t> file, const family_bram& bram);
};

struct family {
    const char* stream_kind;     // "an iCE40 configuration stream": what a file too large is too large for
    std::size_t max_file_bytes;  // no configuration file of the family is larger (a whole number of MiB)
    // What content given as a ROM image is when it is one of the family's
    // configuration files ("an iCE40 configuration stream (its
    // synchronisation word at byte 4)"), or an empty string.
    file_look looks_like;
    // Its block RAMs for the engine's family-neutral path; null for a family
    // the engine reads by its own means (iCE40).
    const bram_model* brams = nullptr;
};
