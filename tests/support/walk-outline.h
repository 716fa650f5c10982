// What a walk of a configuration stream commits to, read off its commands
// alone through the library's walker: how many bytes the patch walker will
// write, the BRAM blocks announced, and where a walk stops reading. Tests and
// fuzz harnesses hold the walkers to it, and skip inputs that announce more
// than a run can afford to write.
#pragma once

#include <cstdint>
#include <vector>

#include "memory-streams.h"
#include "walk.h"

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
    ice40_walker walker = ice40_walk(*in);
    ice40_event event;
    for (;;) {
        ice40_walk_next(walker, event);
        switch (event.kind) {
            case ice40_event_kind::sync: outline.patch_bytes = in->offset + 1; break;  // the final 0x00
            case ice40_event_kind::end:
                if (event.why == walk_stop::no_sync) outline.patch_bytes = in->offset + 1;
                return outline;
            case ice40_event_kind::trailer: break;
            case ice40_event_kind::crc_check:
                // A check value is rewritten as exactly two bytes, whatever was stored.
                outline.patch_bytes += 3;
                break;
            default: outline.patch_bytes += 1 + event.command.payload_len; break;
        }
        if (event.kind == ice40_event_kind::wakeup) {
            outline.walk_end = static_cast<long>(in->offset);
            return outline;
        }
        if (event.kind != ice40_event_kind::block) continue;
        uint64_t block = event.block_bytes;
        if (event.op == ice40_op::bram_data) {
            outline.bram_blocks.push_back(event.block_bytes);
            // Reading the rounded-up word moves the trailer as it does for the patch walk.
            if (framing == bram_framing::whole_words) {
                block += block % 2;
                irw_skip(*in, block);
            }
        }
        outline.patch_bytes += block + 2;
    }
}
