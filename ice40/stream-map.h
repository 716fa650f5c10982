// Strict decode of an iCE40 configuration stream held in memory: every BRAM
// word with its position (bank, column), physical row and byte offset, and
// where the CRC resets and stored check values sit. Words are 16 bits, most
// significant byte first; offsets are 32-bit, from the file's first byte.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device.h"
#include "stream-error.h"

struct bram_word {
    uint32_t bank;
    uint32_t column;        // word c of every row of the bank's blocks
    uint64_t physical_row;  // block offset + row within the block
    uint32_t offset;        // byte offset of the word's high byte
    uint16_t value;
};

struct stream_map {
    std::vector<bram_word> bram_words;  // in stream order
    std::vector<uint32_t> crc_resets;   // offset just past each CRC reset command
    std::vector<uint32_t> crc_values;   // offset of each check's two stored bytes
    uint32_t end = 0;                   // offset just past the wakeup command
};

struct map_result {
    stream_map map;
    std::optional<stream_error> error;  // the first irregularity, at its byte offset
};

// Decodes a whole stream held in memory, through a tracked memory stream, up
// to its wakeup command, verifying every stored CRC. It stops at the first
// irregularity: a missing synchronisation word, a truncated stream, an
// unknown command or control value, a bad trailer, a CRC check without
// exactly two stored bytes or with a wrong value, a BRAM width that is not
// whole words, or the commands of a multi-image (warm boot) file.
[[nodiscard]] map_result map_stream(const std::vector<uint8_t>& stream);

// A BRAM position that some blocks wrote in every physical row 0 to 255, each
// exactly once: the only kind that can hold a whole ROM slice.
struct bram_position {
    uint32_t bank;
    uint32_t column;
    std::array<uint16_t, bram_rows> value;   // by physical row
    std::array<uint32_t, bram_rows> offset;  // of each row's word
};

// The candidate positions, in order of bank, then column.
[[nodiscard]] std::vector<bram_position> bram_candidates(const stream_map& map);
