// Writing an iCE40 stream back after a patch: a block RAM's new rows put
// where the stream holds each row's word (most significant byte first), and
// the whole stream written out in one block with every CRC check value
// recomputed, the register taken up in front of the changes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "family.h"
#include "irw.h"
#include "slices.h"
#include "stream-map.h"

struct rows_stored {
    uint32_t changed = 0;  // rows whose word changed
    byte_range changes;    // the first and last byte changed, when one was
};

// Puts rows where the stream holds p's rows, held being what they hold now.
[[nodiscard]] rows_stored store_rows(const bram_position& p, bram_rows_view rows, bram_rows_view held,
                                     uint8_t* stream);

// Every stored check value of the stream taken as zero: for a fingerprint
// of the design, which no patch changes.
void clear_check_values(std::vector<uint8_t>& stream, const stream_map& map);

// Any byte of the stream may have changed.
inline const std::vector<byte_range> whole_stream{{0, UINT32_MAX}};

// Where the stream goes, in one block, with the register the output's CRC
// has after it.
using stream_writer = std::function<void(std::span<const uint8_t> bytes, uint16_t crc_after)>;

// Writes the whole stream through write in one block, every byte as it is
// except the stored CRC values, each replaced by the output's register since
// the preceding reset (crc at the start). Every byte outside changes must be as decoded into map:
// from the start, and from each reset on, the output is then the input up
// to the next change, so the register is taken up from the last BRAM block
// in front of it (where the decode noted it), and every check value passed
// over is the stored one, as the decode verified. The check values are put
// into stream for the write and put back after it.
[[nodiscard]] crc_count write_stream(std::vector<uint8_t>& stream, const stream_map& map,
                                     const stream_writer& write, const std::vector<byte_range>& changes,
                                     uint16_t crc = 0);

// The same through the tracked stream out, from its register on.
[[nodiscard]] crc_count write_stream(std::vector<uint8_t>& stream, const stream_map& map, irw_file& out,
                                     const std::vector<byte_range>& changes = whole_stream);
