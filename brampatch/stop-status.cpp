/*
 * Turns the way a walk stopped into the program's exit status: 0 at the wakeup command, otherwise
 * 1 after one line on standard error.
 */
#include <cstdio>

#include "device.h"
#include "patch-and-dump.h"

int walk_status(const walk_outcome& outcome, const char* name) {
    if (outcome.stop == walk_stop::wakeup) return 0;
    // Standard output may be fully buffered; flushing first keeps the lines already printed ahead
    // of the error.
    std::fflush(stdout);
    switch (outcome.stop) {
        case walk_stop::no_sync:
        case walk_stop::input_ended: std::fprintf(stderr, "%s ends before the wakeup command\n", name); break;
        case walk_stop::limit:
            std::fprintf(stderr, "%s has no wakeup command in its first %s\n", name,
                         max_stream_text().c_str());
            break;
        default:
            std::fprintf(stderr, "%s announces a data block of %u bytes, more than any iCE40 holds\n", name,
                         outcome.block_bytes);
            break;
    }
    return 1;
}
