// Writing new contents into the EBR blocks of a stream read_bitstream has
// read: the block's 2304 data bytes packed from 2048 words of 9 bits, and its
// check value worked out anew. Every other byte stays as it was, so the
// result is the stream ecppack writes for a design with those contents.
#pragma once

#include <cstdint>
#include <span>

#include "ecp5/bitstream.h"

namespace ecp5 {

// Every word must fit in 9 bits; the stream must be the one block was read from.
void write_ebr_words(std::span<uint8_t> stream, const ebr_block& block, const ebr_contents& words);

}  // namespace ecp5
