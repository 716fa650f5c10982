// What a walk of a configuration stream commits to, read off its commands
// alone through the library's decoder: how many bytes the patch walker will
// write, the BRAM blocks announced, and where a walk stops reading. Tests and
// fuzz harnesses hold the walkers to it, and skip inputs that announce more
// than a run can afford to write.
#pragma once

#include <cstdint>
#include <vector>

#include "ice40.h"
#include "memory-streams.h"

// The patch walker takes a BRAM block in whole 16-bit words, the dump walker
// byte by byte, so after a block of odd size their walks part.
enum class bram_framing { byte_by_byte, whole_words };

struct stream_outline {
    uint64_t patch_bytes = 0;           // with whole_words framing
    std::vector<uint32_t> bram_blocks;  // announced sizes in bytes, in stream order
    long walk_end = 0;                  // input position after the wakeup command, or the input's size
};

// Missing bytes at the end count as they do in a walk: as 0xFF, all there.
inline stream_outline outline_stream(const uint8_t* data, std::size_t size, bram_framing framing) {
    stream_outline outline;
    outline.walk_end = static_cast<long>(size);
    const auto in = memory_input(data, size);
    uint64_t header = 0;
    uint32_t preamble = 0;
    int c = 0;
    while (preamble != ice40_sync_word && (c = irw_readb(*in)) >= 0) {
        preamble = ice40_sync_step(preamble, c);
        ++header;
    }
    outline.patch_bytes = header + 1;  // the final 0x00
    if (preamble != ice40_sync_word) return outline;

    Ice40Bitstream bs{};
    ice40_command command{};
    while (ice40_read_command(*in, nullptr, command)) {
        // A check value is rewritten as exactly two bytes, whatever was stored.
        outline.patch_bytes += 1 + (command.cmd == 2 ? 2 : command.payload_len);
        const ice40_op op = ice40_classify(command.cmd, command.payload);
        ice40_apply(bs, op, command.payload);
        if (op == ice40_op::wakeup) {
            outline.walk_end = irw_tell(*in);
            break;
        }
        if (op != ice40_op::cram_data && op != ice40_op::bram_data) continue;
        uint64_t block = ice40_block_bytes(bs);
        if (op == ice40_op::bram_data) {
            outline.bram_blocks.push_back(ice40_block_bytes(bs));
            if (framing == bram_framing::whole_words) block += block % 2;
        }
        // Once the input has ended the rest of the block and its trailer are
        // missing bytes; there is nothing left to read.
        for (uint64_t i = 0; i < block + 2; ++i)
            if (irw_readb(*in) < 0) break;
        outline.patch_bytes += block + 2;
    }
    return outline;
}
