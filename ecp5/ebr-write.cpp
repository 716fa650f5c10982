#include "ecp5/ebr-write.h"

#include <cassert>

#include "ecp5/crc16.h"

namespace ecp5 {

void write_ebr_words(std::span<uint8_t> stream, const ebr_block& block, const ebr_contents& words) {
    assert(block.crc_offset + 2 <= stream.size() && block.crc_offset == block.data_offset + ebr_data_bytes);
    for (uint32_t f = 0; f < ebr_frames; ++f) {
        for (uint32_t w = 0; w < ebr_frame_words; ++w)
            assert(words[f * ebr_frame_words + w] <= ebr_word_mask);
        pack_ebr_frame(&words[f * ebr_frame_words], &stream[block.data_offset + f * ebr_frame_bytes]);
    }
    // The commands in front of the data are unchanged, so the register they
    // leave is too.
    const uint16_t crc = crc16_feed(block.crc_at_data, stream.subspan(block.data_offset, ebr_data_bytes));
    stream[block.crc_offset] = static_cast<uint8_t>(crc >> 8);
    stream[block.crc_offset + 1] = static_cast<uint8_t>(crc);
}

}  // namespace ecp5
