// romswap's report on standard output, from the plan: for a person who needs
// to see after a surprise what was found where. Each ROM, then each block RAM
// holding part of it in stream order; in a warm boot file each image first,
// with what became of it; after a patch what changed and what was written.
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

// For a new image of rom (raw, of its geometry) with data bits of one value
// in every word that the design was not built with: the report's line saying
// so, and why a rebuild from it then differs from the patch; empty when
// there are none.
[[nodiscard]] std::string constant_bits_note(const std::vector<uint8_t>& image, const run_rom& rom);
