// BRAM word substitution for brampatch: the fill pattern and the new
// ROM image, both bit-permuted, viewed as 4096-entry tables of 16-bit words
// (entry k = byte 2k + 256 * byte 2k+1), and a 16-entry window into them that
// follows the stream's BRAM words and swaps each fill word it finds.
#pragma once

#include <array>
#include <cstdint>

#include "irw.h"

inline constexpr uint32_t subst_table_words = 4096;
inline constexpr uint32_t subst_window = 16;
inline constexpr uint32_t subst_window_step = 10;

struct bram_substituter {
    std::array<uint16_t, subst_table_words> ora16;  // search table: the fill
    std::array<uint16_t, subst_table_words> oro16;  // replacement table: the new ROM
    uint32_t ora_ptr;                               // first entry of the window
    uint32_t ora_matches;                           // words matched since the window last moved
};

// Reads the ROM image (its first 8192 bytes; a shorter one is zero-padded),
// prints how many bytes it read and builds both tables. Returns the number of
// bytes stored, or -1 when reading the ROM stream failed.
[[nodiscard]] int subst_prepare(bram_substituter& sub, irw_file& rom);

// Builds both tables from an 8192-byte ROM image, printing nothing; copies
// them instead when tables for this image were kept.
void subst_build_tables(bram_substituter& sub, const std::array<uint8_t, 8192>& rom_image);

// Builds the tables for rom_image once and keeps them for the rest of the
// process, for callers that patch many streams with the same few images (the
// fuzz harnesses). The programs keep none and build per run.
void subst_keep_tables(const std::array<uint8_t, 8192>& rom_image);

// A bank selection brings the window back to the start of the tables.
void subst_bank_start(bram_substituter& sub);

// Returns the word to write for one BRAM word of a block of the given width,
// printing whether and where it was found.
[[nodiscard]] uint16_t subst_word(bram_substituter& sub, uint16_t word, uint32_t width);
