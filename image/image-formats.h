// The reader and the writer of each image format, which image-file.h chooses
// between. Readers take the whole file and give the raw image of geometry g or
// a reason; writers take a raw image of image_bytes(g) bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "image-file.h"

// Raw bytes, ceil(width / 8) per word: a whole number of words, not empty.
[[nodiscard]] image_result parse_raw(const std::vector<uint8_t>& content, rom_geometry g, bool big_endian);
[[nodiscard]] std::vector<uint8_t> write_raw(const std::vector<uint8_t>& image, rom_geometry g,
                                             bool big_endian);

// $readmemh (radix 16) and $readmemb (radix 2) text, read as yosys reads it.
[[nodiscard]] image_result parse_readmem(const std::vector<uint8_t>& content, rom_geometry g, int radix);
[[nodiscard]] std::vector<uint8_t> write_readmem(const std::vector<uint8_t>& image, rom_geometry g,
                                                 int radix);
// Text the name calls $readmemh whose every word is binary digits, more of
// them than a hex word of the width has: a $readmemb file, most likely.
[[nodiscard]] bool looks_like_readmemb(const std::vector<uint8_t>& content, rom_geometry g);

// Intel HEX records, the end-of-file record last.
[[nodiscard]] image_result parse_intel_hex(const std::vector<uint8_t>& content, rom_geometry g,
                                           const image_settings& settings);
[[nodiscard]] std::vector<uint8_t> write_intel_hex(const std::vector<uint8_t>& image, rom_geometry g,
                                                   const image_settings& settings);

// Motorola S-records: S0 header, S1/S2/S3 data, S5/S6 counts, S7/S8/S9 end.
[[nodiscard]] image_result parse_srec(const std::vector<uint8_t>& content, rom_geometry g,
                                      const image_settings& settings);
[[nodiscard]] std::vector<uint8_t> write_srec(const std::vector<uint8_t>& image, rom_geometry g,
                                              const image_settings& settings);

// ELF, 32- or 64-bit, either byte order, as objcopy -O binary reads it: each
// allocated section with contents at its load address (without section
// headers, each PT_LOAD segment's file bytes at its physical address). The
// writer makes an ELF of one segment and no sections, 32-bit unless the
// image reaches 0xffffffff, in the byte order of the words.
[[nodiscard]] image_result parse_elf(const std::vector<uint8_t>& content, rom_geometry g,
                                     const image_settings& settings);
[[nodiscard]] std::vector<uint8_t> write_elf(const std::vector<uint8_t>& image, rom_geometry g,
                                             const image_settings& settings);
