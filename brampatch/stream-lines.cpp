/*
 * Turns walk events into printed lines: the event's kind picks a printer, and its op picks the
 * wording. Nothing here changes the walker or stops the walk.
 */
#include "stream-lines.h"

#include <cstdio>

namespace {

void print_unrecognised(ice40_op op, const ice40_command& command) {
    switch (op) {
        case ice40_op::bad_control:
        case ice40_op::reboot:
            std::printf("unrecognized command 0x%02x 0x%02x\n", unsigned{command.cmd}, command.payload);
            break;
        case ice40_op::bad_frequency:
            std::printf("unknown frequency range payload: %02x\n", command.payload);
            break;
        case ice40_op::bad_flags: std::printf("unrecognized feature flags: %02x\n", command.payload); break;
        case ice40_op::boot_address:
        case ice40_op::unknown: std::printf("unrecognized command: %02x\n", unsigned{command.cmd}); break;
        // Recognised commands print nothing, so a caller can pass on every command event
        // unfiltered.
        default: break;
    }
}

}  // namespace

void print_walk_event(const ice40_walker& walker, const ice40_event& event) {
    switch (event.kind) {
        case ice40_event_kind::command: print_unrecognised(event.op, event.command); break;
        // The block's bank, size and offset come from the walker's current state, not from the
        // event, so this must run before the walk changes them.
        case ice40_event_kind::block: print_block_announcement(walker.bs, event.op); break;
        case ice40_event_kind::trailer:
            print_trailer(event.op, static_cast<uint8_t>(event.trailer[0]),
                          static_cast<uint8_t>(event.trailer[1]));
            break;
        default: break;
    }
}

// Prints both values without comparing them: a mismatch shows only as two different numbers, as in
// (12ab == 12ac).
void print_crc_check(uint16_t reg, uint32_t value) {
    std::printf("crc check (%04x == %04x)\n", unsigned{reg}, value);
}

void print_block_announcement(const Ice40Bitstream& bs, ice40_op kind) {
    // Dividing by 8 while still unsigned keeps the byte count positive: 2^31 bits show as
    // -2147483648, their bytes as 268435456.
    const uint32_t bits = bs.current_width * bs.current_height;
    // The counts are printed signed, as they always have been: a block of
    // 2^31 bits or more shows a negative count.
    std::printf(kind == ice40_op::cram_data ? "CRAM data (bank %d): %d x %d @ 0x%08x; %d bits = %d bytes\n"
                                            : "BRAM data (bank %d): %d x %d @ 0x%08x; %d bits = %d bytes\n",
                static_cast<int>(bs.current_bank), static_cast<int>(bs.current_width),
                static_cast<int>(bs.current_height), bs.current_offset, static_cast<int>(bits),
                static_cast<int>(bits / 8));
}

void print_trailer(ice40_op kind, uint8_t last0, uint8_t last1) {
    // One nonzero byte is enough for the message: 00 01 is reported, 00 00 passes silently.
    if (last0 == 0 && last1 == 0) return;
    std::printf(kind == ice40_op::cram_data ? "expected 0x0000 after CRAM data, got %02x %02x\n"
                                            : "expected 0x0000 after BRAM data, got %02x %02x\n",
                unsigned{last0}, unsigned{last1});
}
