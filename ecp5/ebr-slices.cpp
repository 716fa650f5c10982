/*
 * Converts between an EBR's words and its slices for one port layout. ebr_slices and
 * write_ebr_slices take the same walk, address by address and port bit by port bit, with q running
 * along the words, so what one takes out the other puts back in the same place. The lane order is
 * port bit first, then chunk, as port_chunks and port_lanes define it.
 */
#include "ecp5/ebr-slices.h"

#include <cassert>

namespace ecp5 {

std::string port_name(const port_layout& port) {
    return std::to_string(port.depth) + " x " + std::to_string(port.width);
}

std::vector<slice> ebr_slices(const ebr_contents& words, const port_layout& port) {
    const uint32_t chunks = port_chunks(port);
    std::vector<slice> lanes(port_lanes(port));
    // Bit q of the EBR, counted bits_per_word to a word, is bit j of address
    // a with q = a * width + j: one walk over the bits fills every lane.
    uint32_t q = 0;
    for (uint32_t a = 0; a < port.depth; ++a) {
        for (uint32_t j = 0; j < port.width; ++j, ++q) {
            if ((words[q / port.bits_per_word] >> (q % port.bits_per_word) & 1) == 0) continue;
            // In a port of 4 chunks, bit 3 of address 600 goes to lane 3 * 4 + 2 = 14, at 600 -
            // 512 = 88, which is bit 24 of bits[1].
            slice& s = lanes[j * chunks + a / slice_bits];
            const uint32_t at = a % slice_bits;
            s.bits[at / 64] |= uint64_t{1} << (at % 64);
        }
    }
    return lanes;
}

void write_ebr_slices(ebr_contents& words, const port_layout& port, std::span<const slice* const> lanes) {
    assert(lanes.size() == port_lanes(port));
    const uint32_t chunks = port_chunks(port);
    uint32_t q = 0;
    for (uint32_t a = 0; a < port.depth; ++a) {
        for (uint32_t j = 0; j < port.width; ++j, ++q) {
            const slice* s = lanes[j * chunks + a / slice_bits];
            if (s == nullptr) continue;
            const uint32_t at = a % slice_bits;
            const uint16_t bit = static_cast<uint16_t>(1u << (q % port.bits_per_word));
            uint16_t& word = words[q / port.bits_per_word];
            // A zero in the lane must clear the bit, as the word may still hold a one from its old
            // contents.
            word = (s->bits[at / 64] >> (at % 64) & 1) != 0 ? static_cast<uint16_t>(word | bit)
                                                            : static_cast<uint16_t>(word & ~bit);
        }
    }
}

}  // namespace ecp5
