// romswap's report on standard output, every line of it: for a person who
// needs to see after a surprise what was found where. Each ROM, then each
// block RAM holding part of it in stream order; in a warm boot file each
// image first, with what became of it; after a patch what changed and what
// was written; what --check, --extract, --verify and --batch did.
#pragma once

#include <string>
#include <vector>

#include "plan.h"
#include "swap.h"

// The plan's ROMs in every image; with counts (one per image and ROM, from
// apply_plan) also what each patch changed.
void print_plan(const run_plan& plan, const std::vector<run_rom>& roms,
                const std::vector<std::vector<rom_patch_count>>* patched);

void print_written(const crc_count& crcs, const std::string& out);

// Lines the report carries as they are ("fw.hex: 66 of 1024 words, the rest zero").
void print_lines(const std::vector<std::string>& lines);

// "wrote the map MAP" after a patch, and what --check wrote.
void print_map_written(const std::string& save_map);
void print_check_only(const std::string& save_map);

// --extract: a line for each of the first `written` ROM files, as top holds it.
void print_extracted(const std::vector<run_rom>& roms, std::size_t written, const std::string& top);

// --verify: top holds rom's file in every copy, in `brams` block RAMs.
void print_verified(const std::string& top, const run_rom& rom, std::size_t brams);

// --batch: a line written, with its words and short images' lines, and the count at the end.
void print_variant_written(const std::string& output, const std::string& words,
                           const std::vector<std::string>& short_lines);
void print_variants_written(std::size_t written, std::size_t variants, const std::string& list);
