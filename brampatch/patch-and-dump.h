// The two walks over an iCE40 configuration stream: the patch walk copies it
// while swapping fill BRAM words and regenerating every CRC check value; the
// dump walk only reads it and prints its structure and BRAM data. Both read
// at most max_stream_bytes in search of the wakeup command.
#pragma once

#include <cstdint>

#include "irw.h"
#include "walk.h"

struct walk_outcome {
    walk_stop stop = walk_stop::wakeup;
    uint32_t block_bytes = 0;  // the announced size, for block_too_large
};

// Copies in to out through the BRAM word substitution built from rom, and
// appends one 0x00 byte; at a block too large it stops before the block's
// data, appending nothing. Returns 0, or -1 (having read nothing from in and
// written nothing to out) when reading rom failed.
int ice40_patch(irw_file& in, irw_file& rom, irw_file& out, walk_outcome* outcome = nullptr);

// Prints the structure of in, with a hex dump of every BRAM block.
walk_outcome ice40_parse(irw_file& in);

// The programs' end of a walk: 0 at the wakeup command; otherwise, after
// flushing standard output, the line saying why on standard error, naming
// the stream's file, and 1.
[[nodiscard]] int walk_status(const walk_outcome& outcome, const char* name);
