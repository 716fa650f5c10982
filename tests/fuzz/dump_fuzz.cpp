// Fuzzes the dump walker: any byte string taken as a configuration stream
// must be walked without a fault, and the walk must read exactly up to its
// wakeup command, or to the end of the input when there is none.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz-streams.h"
#include "patch-and-dump.h"

namespace {

// The dump walker holds and hex-dumps a BRAM block of up to 16 MiB, filling
// what the input lacks with 0xFF; a few bytes announcing such a block would
// cost a run a million printed rows. Larger blocks are skipped without being
// held, which costs nothing, so only the range between is left out. Real
// BRAM blocks are at most 2560 bytes; this keeps a run in milliseconds.
constexpr uint32_t max_dumped_block = 16u << 10;
constexpr uint64_t dump_hold_limit = max_stream_bytes;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const stream_outline outline = outline_stream(data, size, bram_framing::byte_by_byte);
    for (const uint32_t block : outline.bram_blocks)
        if (block > max_dumped_block && block <= dump_hold_limit) return -1;  // not added to the corpus

    const auto in = memory_input(data, size);
    // An input short enough to fuzz never reaches the walk's limit.
    const walk_stop stop = ice40_parse(*in).stop;
    fuzz_require(stop != walk_stop::limit, "dump walk stopped at its limit");
    fuzz_require(irw_tell(*in) == outline.walk_end,
                 "walk stopped reading somewhere else than at wakeup or the end");
    return 0;
}
