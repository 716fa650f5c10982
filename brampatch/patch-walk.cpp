#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>

#include "substitute.h"
#include "stream-lines.h"
#include "walk.h"
#include "patch-and-dump.h"

namespace {

// CRAM data is copied as it is; bytes missing at the end of the input go
// out as 0xFF, as a single missing byte does.
void copy_cram_block(irw_file& in, irw_file& out, uint32_t bytes) {
    std::array<uint8_t, 4096> chunk;
    for (uint32_t left = bytes; left > 0;) {
        const auto want = std::min<std::size_t>(left, chunk.size());
        const std::size_t got = irw_read(in, chunk.data(), want);
        std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(got),
                  chunk.begin() + static_cast<std::ptrdiff_t>(want), 0xFF);
        irw_write(out, chunk.data(), want);
        left -= static_cast<uint32_t>(want);
    }
}

// BRAM data is a run of 16-bit words, most significant byte first; an odd
// byte count is rounded up to a whole word, whose low byte is then the first
// trailer byte.
void patch_bram_block(irw_file& in, irw_file& out, bram_substituter& sub, uint32_t bytes, uint32_t width) {
    for (uint32_t i = 0; i < bytes; i += 2) {
        const int high = irw_readb(in);
        const int low = irw_readb(in);
        auto word = static_cast<uint16_t>(static_cast<uint8_t>(high) << 8 | static_cast<uint8_t>(low));
        word = subst_word(sub, word, width);
        irw_writeb(out, word >> 8);
        irw_writeb(out, word & 0xFF);
    }
}

}  // namespace

int ice40_patch(irw_file& in, irw_file& rom, irw_file& out, walk_outcome* outcome) {
    bram_substituter sub{};
    if (subst_prepare(sub, rom) < 0) return -1;
    walk_outcome ignored;
    walk_outcome& result = outcome ? *outcome : ignored;
    result = {};
    // The walker copies everything but the block data, and writes each check
    // value from the output's own register.
    ice40_walker walker = ice40_walk(in, &out, max_stream_bytes);
    ice40_event event;
    for (bool walking = true; walking;) {
        ice40_walk_next(walker, event);
        print_walk_event(walker, event);
        switch (event.kind) {
            case ice40_event_kind::block:
                // Writing out such a block would take the run to a file as
                // large as the announcement, whatever the input holds.
                if (event.block_bytes > max_stream_bytes) {
                    result = {walk_stop::block_too_large, event.block_bytes};
                    return 0;
                }
                if (event.op == ice40_op::cram_data)
                    copy_cram_block(in, out, event.block_bytes);
                else
                    patch_bram_block(in, out, sub, event.block_bytes, walker.bs.current_width);
                break;
            case ice40_event_kind::command:
                if (event.op == ice40_op::bank) subst_bank_start(sub);
                break;
            case ice40_event_kind::crc_check:
                // A correct stream leaves the input register at 0 once it has
                // absorbed the stored value; the output gets its own register.
                print_crc_check(event.crc, 0);
                break;
            case ice40_event_kind::wakeup: walking = false; break;
            case ice40_event_kind::end:
                result.stop = event.why;
                walking = false;
                break;
            default: break;
        }
    }
    irw_writeb(out, 0x00);
    return 0;
}
