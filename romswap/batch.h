// Writing patched outputs from a run's plan: the one output of a run, and a
// batch run's many, one for each line of a list of variants (the output
// file, then one new image per ROM), TOP decoded and every ROM located once.
// Each output goes through the same patch and writer as a single run's, so
// it is that run's output byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "arguments.h"
#include "plan.h"
#include "swap.h"

struct patched_output {
    std::vector<std::vector<rom_patch_count>> counts;  // per image and ROM, as apply_plan counts
    crc_count crcs;
    std::string error;  // why out was not written; empty when it was
};

// Writes each ROM's new image (raw, of its geometry) over every copy in
// stream, then stream to out, replaced only once complete, with every CRC
// check value recomputed.
[[nodiscard]] patched_output write_patched(const run_plan& plan, const std::vector<run_rom>& roms,
                                           const std::vector<std::vector<uint8_t>>& images,
                                           std::vector<uint8_t>& stream, const std::string& out);

// The batch run of args.batch ("-": standard input) on TOP's stream, planned
// with roms: each line's output written, or the line reported on standard
// error by its number, with the others still written. The report on standard
// output (unless args.quiet): the plan, a line per output, then the count.
// A progress line on standard error while it runs past a second, when that
// is a terminal. The exit status: 0 when every line was written, else 1.
[[nodiscard]] int run_batch(const romswap_arguments& args, const std::vector<uint8_t>& stream,
                            const run_plan& plan, const std::vector<run_rom>& roms);
