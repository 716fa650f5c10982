// ROM image files read into the raw form of pattern.h (depth words of
// word_bytes bytes, least significant byte first, zero-padded to the full
// depth). The format follows the name: Intel HEX, $readmemh text or raw
// bytes. Files larger than 16 MiB are refused, from their size when it is
// known, before anything is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pattern.h"

enum class image_format { raw, readmemh, intel_hex };

// .ihx and .ihex are Intel HEX; .hex, .mem and .txt are Intel HEX when their
// first non-blank character is ':', else $readmemh text; any other name is raw.
[[nodiscard]] image_format image_format_of(std::string_view name, const std::vector<uint8_t>& content);

struct image_result {
    std::vector<uint8_t> image;  // image_bytes(g) bytes when error is empty
    std::string error;           // the reason, with the line or byte offset
};

// Parses content as an image of geometry g. Refused: more words than the
// depth, a word with bits above the width, a digit that is not hex (x and z
// included), a bad Intel HEX record or checksum, data written twice.
[[nodiscard]] image_result parse_image(image_format format, const std::vector<uint8_t>& content,
                                       rom_geometry g);

// The readers of each format, which parse_image chooses between.
[[nodiscard]] image_result parse_raw(const std::vector<uint8_t>& content, rom_geometry g);
[[nodiscard]] image_result parse_readmemh(const std::vector<uint8_t>& content, rom_geometry g);
[[nodiscard]] image_result parse_intel_hex(const std::vector<uint8_t>& content, rom_geometry g);

// read_input and parse_image of the file `name`; the error does not name it.
[[nodiscard]] image_result read_image(const std::string& name, rom_geometry g);
