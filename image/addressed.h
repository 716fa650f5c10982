// Data at byte addresses, as Intel HEX, S-records and ELF give it, placed into
// a ROM image: byte address settings.base is the first byte of word 0, each
// word's bytes least significant first (most significant first with
// big_endian). Refused: bytes given twice, bytes outside the ROM (with the
// lowest address and --base named when all of them lie above it), a word
// with bits above the width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image-file.h"

// The runs of bytes a file gives, in file order, their bytes kept in one buffer.
struct addressed_run {
    uint64_t address = 0;
    std::size_t offset = 0;  // into addressed_data::bytes
    std::size_t length = 0;
    uint32_t place = 0;  // the line or segment, for the messages
};
struct addressed_data {
    std::vector<uint8_t> bytes;
    std::vector<addressed_run> runs;
    std::vector<std::string> names;  // what the messages call place k, when not "places k"
    void add(uint64_t address, const uint8_t* data, std::size_t length, uint32_t place);
};

// Why image_bytes(g) bytes from byte address `base` run past `last`, the
// highest byte address that `what` gives ("Intel HEX gives (32 bits)"), or
// empty when they do not.
[[nodiscard]] std::string past_last_address(rom_geometry g, uint64_t base, uint64_t last, const std::string& what);

// `places` names what a run's place counts: "line", "segment" or "section".
[[nodiscard]] image_result place_addressed(const addressed_data& data, const char* places, rom_geometry g,
                                           const image_settings& settings);

// The bytes of a raw image in the order they lie at ascending addresses:
// each word's bytes reversed with big_endian.
[[nodiscard]] std::vector<uint8_t> addressed_order(const std::vector<uint8_t>& image, rom_geometry g,
                                                   bool big_endian);
