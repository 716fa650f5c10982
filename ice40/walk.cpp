/*
 * Reads a configuration stream one event at a time, holding all progress in the walker so that the
 * consumer drives the loop and may read block data itself between calls. The phase picks the step:
 * search for the synchronisation word, then commands, with a data command leading through its
 * block and trailer back to commands. The input's running offset, compared with the limit and the
 * block's end, tells how far anyone has read. Once done, the walker keeps its reason and repeats
 * it in end events.
 */
#include "walk.h"

#include <algorithm>

namespace {

// Stores the reason in the walker as well as the event, so a later call in the done phase can pass
// it back in here and report the same end.
void finish(ice40_walker& walker, ice40_event& event, walk_stop why) {
    walker.at = ice40_walker::phase::done;
    walker.why = why;
    event.kind = ice40_event_kind::end;
    event.offset = walker.in->offset;
    event.why = why;
}

// Whether a byte at offset at lies past what the walk may read.
bool limited(const ice40_walker& walker, uint64_t at) { return at >= walker.limit; }

void find_sync(ice40_walker& walker, ice40_event& event) {
    irw_file& in = *walker.in;
    uint32_t preamble = 0;
    while (preamble != ice40_sync_word) {
        // The offset is taken before the read so that the limit is tested against this byte's own
        // position. End of input is tested first, so it wins over the limit, and a byte past the
        // limit is not copied.
        const uint64_t at = in.offset;
        const int c = irw_readb(in);
        if (c < 0) return finish(walker, event, walk_stop::no_sync);
        if (limited(walker, at)) return finish(walker, event, walk_stop::limit);
        if (walker.copy) irw_writeb(*walker.copy, c);
        preamble = ice40_sync_step(preamble, c);
    }
    walker.at = ice40_walker::phase::commands;
    event.kind = ice40_event_kind::sync;
    event.offset = in.offset - 4;
}

// What is left of a block the consumer did not read is skipped, up to the
// limit; a block cut there ends the walk unless the input ended with it.
bool skip_rest_of_block(ice40_walker& walker, ice40_event& event) {
    irw_file& in = *walker.in;
    if (in.offset >= walker.block_end) return true;
    uint64_t left = walker.block_end - in.offset;
    // The inner min keeps the unsigned subtraction from wrapping when the consumer has read beyond
    // the limit. With limit 100, offset 90 and block end 120, 30 bytes are left but only 10 may be
    // skipped, so the block is cut.
    const bool cut = walker.limit - std::min(walker.limit, in.offset) < left;
    if (cut) left = walker.limit - std::min(walker.limit, in.offset);
    const std::size_t skipped = irw_skip(in, static_cast<std::size_t>(left));
    if (cut && skipped == left && irw_readb(in) >= 0) {
        finish(walker, event, walk_stop::limit);
        return false;
    }
    return true;
}

void read_trailer(ice40_walker& walker, ice40_event& event) {
    irw_file& in = *walker.in;
    event.kind = ice40_event_kind::trailer;
    event.op = walker.block_op;
    // Must be worked out before the trailer reads below, which move the offset on.
    event.block_short = in.offset < walker.block_end;
    event.offset = in.offset;
    for (int& byte : event.trailer) {
        byte = irw_readb(in);
        if (walker.copy) irw_writeb(*walker.copy, byte);
    }
    walker.at = ice40_walker::phase::commands;
}

void read_command(ice40_walker& walker, ice40_event& event) {
    irw_file& in = *walker.in;
    const uint64_t at = in.offset;
    // Only a command's first byte is held to the limit; one that starts below it is read whole,
    // payload included.
    if (limited(walker, at)) {
        // A stream that ends right at the limit has simply ended.
        return finish(walker, event, irw_readb(in) < 0 ? walk_stop::input_ended : walk_stop::limit);
    }
    if (!ice40_read_command(in, walker.copy, event.command))
        return finish(walker, event, walk_stop::input_ended);
    const ice40_op op = ice40_classify(event.command.cmd, event.command.payload);
    ice40_apply(walker.bs, op, event.command.payload);
    event.offset = at;
    event.op = op;
    switch (op) {
        case ice40_op::cram_data:
        case ice40_op::bram_data:
            ice40_note_block(walker.bs, op);
            event.kind = ice40_event_kind::block;
            event.block_bytes = ice40_block_bytes(walker.bs);
            event.data_offset = in.offset;
            walker.block_op = op;
            // An absolute offset, so the next call can tell what the consumer left unread without
            // being told.
            walker.block_end = in.offset + event.block_bytes;
            walker.at = ice40_walker::phase::in_block;
            break;
        case ice40_op::crc_reset:
            event.kind = ice40_event_kind::crc_reset;
            in.crc = crc16_reset;
            if (walker.copy) walker.copy->crc = crc16_reset;
            break;
        case ice40_op::crc_check:
            event.kind = ice40_event_kind::crc_check;
            event.crc = in.crc;
            // The copy's check value covers the copy's own bytes.
            if (walker.copy) {
                // Saved before the writes, because writing the high byte already moves the copy's
                // register on.
                const uint16_t crc16 = walker.copy->crc;
                irw_writeb(*walker.copy, crc16 >> 8);
                irw_writeb(*walker.copy, crc16 & 0xFF);
            }
            break;
        case ice40_op::wakeup:
            event.kind = ice40_event_kind::wakeup;
            walker.at = ice40_walker::phase::done;
            walker.why = walk_stop::wakeup;
            break;
        default: event.kind = ice40_event_kind::command; break;
    }
}

}  // namespace

ice40_walker ice40_walk(irw_file& in, irw_file* copy, uint64_t limit) {
    ice40_walker walker;
    walker.in = &in;
    walker.copy = copy;
    walker.limit = limit;
    return walker;
}

void ice40_walk_next(ice40_walker& walker, ice40_event& event) {
    // Nothing of the previous event carries over into this one.
    event = {};
    switch (walker.at) {
        case ice40_walker::phase::start: return find_sync(walker, event);
        case ice40_walker::phase::commands: return read_command(walker, event);
        case ice40_walker::phase::in_block:
            // When the skip returns false the event already holds the end, which reading a trailer
            // would overwrite.
            if (skip_rest_of_block(walker, event)) read_trailer(walker, event);
            return;
        case ice40_walker::phase::done: return finish(walker, event, walker.why);
    }
}
