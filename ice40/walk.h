// The one walk of an iCE40 configuration stream: a pull walker over the tracked stream whose every
// call hands back the next event with its byte offset (bytes read from the input so far). It prints
// nothing and calls nothing back; each consumer is a switch in a loop.
#pragma once

#include <cstdint>

#include "ice40.h"
#include "irw.h"

enum class ice40_event_kind : uint8_t {
    sync,       // the synchronisation word has been read
    command,    // any command of no kind below, recognised or not (op says which)
    block,      // a CRAM or BRAM data command (op says which); its data follows
    trailer,    // the two bytes behind a data block
    crc_reset,  // the register of the input (and of the copy) is crc16_reset again
    crc_check,  // a stored check value has been read
    wakeup,     // the last command; the walk reads nothing more
    end,        // nothing more to read (why says why)
};

// Where a walk stopped: the walker's end events say which, and a walk over
// it reports the same.
enum class walk_stop : uint8_t {
    wakeup,           // at the wakeup command (an end event: asked again after it)
    no_sync,          // the input ended before the synchronisation word
    input_ended,      // the input ended at a command byte before the wakeup command
    limit,            // the walker's byte limit was reached without a wakeup command
    block_too_large,  // the consumer met a data block larger than max_stream_bytes (the patch walk)
};

struct ice40_event {
    ice40_event_kind kind = ice40_event_kind::end;
    uint64_t offset = 0;       // of the event's first byte (a block's command, a trailer's first byte)
    ice40_op op{};             // command, block, crc_reset, crc_check, wakeup; trailer: the block's op
    ice40_command command{};   // as read, for every event from a command
    uint32_t block_bytes = 0;  // block: the data bytes the width and height announce
    uint64_t data_offset = 0;  // block: where its data begins
    int trailer[2] = {0, 0};   // trailer: each byte, or -1 where the input had ended
    bool block_short = false;  // trailer: the input ended inside the block's data
    uint16_t crc = 0;          // crc_check: the input's register after it absorbed the stored bytes
    walk_stop why{};           // end
};

struct ice40_walker {
    irw_file* in = nullptr;
    // When given, the walk copies to it the header through the synchronisation
    // word, every command byte and payload (missing bytes as 0xFF), every
    // trailer, and for each CRC check the copy's own register in place of the
    // stored value. Block data is the consumer's to write.
    irw_file* copy = nullptr;
    // No more than this many bytes are read in search of the wakeup command:
    // the walk ends at the first event boundary at or past it.
    uint64_t limit = UINT64_MAX;

    Ice40Bitstream bs{};  // bank, width, height and offset as the commands set them

    // The walk's own state.
    enum class phase : uint8_t { start, commands, in_block, done } at = phase::start;
    ice40_op block_op{};
    uint64_t block_end = 0;
    walk_stop why{};
};

// A walker over in, copying to copy when it is not null.
[[nodiscard]] ice40_walker ice40_walk(irw_file& in, irw_file* copy = nullptr, uint64_t limit = UINT64_MAX);

// The next event. After a block event the consumer may read the block's data
// from walker.in, all of it, part or none (or a byte past it): the next call
// skips what is left and reads the trailer from where the consumer stopped.
// After wakeup or an end, every call returns the end event.
void ice40_walk_next(ice40_walker& walker, ice40_event& event);
