// An iCE40 configuration file as the engine sees it (family.h): its images
// (a warm boot file's, or a single stream as one), each image's whole block
// RAMs with their 256 rows, and kept beside them where the stream holds each
// row's word and the stream's BRAM blocks, CRC resets and check values, to
// write it back.
#pragma once

#include <any>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "family.h"
#include "stream-map.h"

// The file's images, each strictly decoded; `entry` selects images
// (every_image, or 0 for the power-on image and 1 to 4 for warm boot
// images 0 to 3). Refused: --image for a single stream, and --image for an
// image the file stores once for several entries.
[[nodiscard]] family_file read_ice40_file(const std::vector<uint8_t>& file, int entry);

// What read_ice40_file keeps of a file (family_file::kept): every image's
// BRAM blocks, CRC resets and check values, in file order, and each image's
// block RAM positions, which family_bram::at counts through, image after
// image (first: the count before each image's).
struct ice40_kept {
    stream_map checks;
    std::vector<std::vector<bram_position>> positions;
    std::vector<uint32_t> first;
};

// The position family_bram::at names.
[[nodiscard]] const bram_position& kept_position(const ice40_kept& kept, uint32_t at);

// Block RAM positions of a decoded stream as the engine's block RAMs, and
// as kept: their banks and columns, rows, and where the rows lie.
[[nodiscard]] family_bram ice40_bram(const bram_position& p, uint32_t at);
[[nodiscard]] std::vector<family_bram> ice40_brams(const std::vector<bram_position>& positions);
[[nodiscard]] std::any ice40_kept_of(std::vector<bram_position> positions);

// The rows' words put where the file holds them, counted against before.
[[nodiscard]] bram_stored store_ice40_bram(std::span<uint8_t> file, const std::any& kept,
                                           const family_bram& bram, const family_bram& before);

// The stream written out with every CRC value recomputed (stream-write.h).
[[nodiscard]] crc_count write_ice40_file(std::vector<uint8_t>& file, const std::any& kept,
                                         const std::vector<byte_range>& changes, const bytes_writer& write);
void clear_ice40_checks(std::vector<uint8_t>& file, const std::any& kept);
