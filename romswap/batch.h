// Reading new images and writing patched outputs from a run's plan, and
// which outputs may be written: the one output of a run, and a batch run's
// many, one for each line of a list of variants (the output file, then one
// new image per ROM), TOP decoded and every ROM located once. Each line's
// images are read, and its output patched and written, by the same
// functions as a single run's, so that it is that run's output byte for
// byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "arguments.h"
#include "image-file.h"
#include "plan.h"
#include "swap.h"

struct new_images {
    std::vector<std::vector<uint8_t>> images;  // one per ROM, raw, of its geometry
    std::vector<std::string> short_lines;      // for the report: "fw.hex: 66 of 1024 words, the rest zero"
    std::string file;                          // the file that was refused
    std::string error;                         // why; empty when every image was read
};

// files[r] read as the new image of ROM r, with settings[r]; the first
// refused stops the reading.
[[nodiscard]] new_images read_new_images(const std::vector<std::string>& files,
                                         const std::vector<run_rom>& roms,
                                         const std::vector<image_settings>& settings);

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

// The files a run reads, named on its command line: TOP, MAP, the ROM files
// a single run reads as new images, each FROM, and LIST ("-" standard input).
[[nodiscard]] std::vector<std::string> run_inputs(const romswap_arguments& args);

// Why a single run may not write outputs (its stream, MAP, the files of
// --extract), or an empty string: one would overwrite an input of the run
// ("OUT is the same file as TOP"), or two are one file ("OUT is written
// twice"). A batch run checks each line's output the same way.
[[nodiscard]] std::string output_clash(const romswap_arguments& args,
                                       const std::vector<std::string>& outputs);

// The batch run of args.batch ("-": standard input) on TOP's stream, planned
// with roms, each ROM's images read with its settings: each line's output
// written, or the line reported on standard error by its number, with the
// others still written. The lines are read and written by a pool of threads
// (one per core, at most 8), each patching its own copy of stream, and
// reported in line order. The report on standard output (unless args.quiet):
// the plan, a line per output, then the count. A progress line on standard
// error while it runs past a second, when that is a terminal. The exit
// status: 0 when every line was written, else 1.
[[nodiscard]] int run_batch(const romswap_arguments& args, const std::vector<uint8_t>& stream,
                            const run_plan& plan, const std::vector<run_rom>& roms,
                            const std::vector<image_settings>& settings);
