#include <algorithm>
#include <array>
#include <cstdio>

#include "patch-and-dump.h"
#include "print-hex.h"
#include "stream-lines.h"
#include "walk.h"

namespace {

// A BRAM block is held whole for its dump. The announced size can reach
// 512 MiB; real devices carry a few KiB per block, so one larger than any
// stream is damaged or foreign and is skipped rather than held.
constexpr uint64_t dump_limit = max_stream_bytes;

// The block is read and dumped a chunk at a time, each a whole number of
// 16-byte rows, so the rows come out as from one dump of the whole block.
// A block that runs past the end of the input is dumped as far as the input
// goes; the walker then reports the end.
void dump_bram_block(irw_file& in, const Ice40Bitstream& bs, uint32_t bytes) {
    if (bytes > dump_limit) {
        std::printf("BRAM block too large to dump: %u bytes\n", bytes);
        return;
    }
    std::printf("try 1:\n");
    // A bank's BRAM data comes as two blocks of one size, the second at a
    // non-zero row offset; labelling it from the first block's end makes the
    // two dumps read as one.
    const uint32_t start = bs.current_offset != 0 ? bytes : 0;
    std::array<uint8_t, 4096> chunk;
    static_assert(chunk.size() % 16 == 0);
    for (uint32_t done = 0; done < bytes;) {
        const std::size_t want = std::min<std::size_t>(bytes - done, chunk.size());
        const std::size_t got = irw_read(in, chunk.data(), want);
        print_hex_offset(chunk.data(), static_cast<int>(got), static_cast<int>(done), start);
        if (got < want) return;
        done += static_cast<uint32_t>(got);
    }
}

}  // namespace

walk_outcome ice40_parse(irw_file& in) {
    ice40_walker walker = ice40_walk(in, nullptr, max_stream_bytes);
    ice40_event event;
    for (;;) {
        ice40_walk_next(walker, event);
        print_walk_event(walker, event);
        switch (event.kind) {
            case ice40_event_kind::block:
                if (event.op == ice40_op::bram_data) dump_bram_block(in, walker.bs, event.block_bytes);
                break;
            case ice40_event_kind::crc_check:
                // The register has absorbed the stored bytes too, so a correct
                // stream shows 0000 beside the value it carries.
                print_crc_check(event.crc, event.command.payload);
                break;
            case ice40_event_kind::wakeup: return {};
            case ice40_event_kind::end: return {event.why};
            default: break;
        }
    }
}
