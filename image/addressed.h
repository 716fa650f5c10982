// Data at byte addresses, as Intel HEX, S-records and ELF give it, placed into
// a ROM image: byte address settings.base is the first byte of word 0, each
// word's bytes least significant first (most significant first with
// big_endian). Refused: bytes given twice, bytes outside the ROM (with the
// lowest address and --base named when all of them lie above it), a word
// with bits above the width.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image-file.h"

struct addressed_bytes {
    uint64_t address = 0;
    std::vector<uint8_t> data;
    std::string where;  // "line 12" or "segment 1", for the messages
};

[[nodiscard]] image_result place_addressed(const std::vector<addressed_bytes>& runs, rom_geometry g,
                                           const image_settings& settings);

// The bytes of a raw image in the order they lie at ascending addresses:
// each word's bytes reversed with big_endian.
[[nodiscard]] std::vector<uint8_t> addressed_order(const std::vector<uint8_t>& image, rom_geometry g,
                                                   bool big_endian);
