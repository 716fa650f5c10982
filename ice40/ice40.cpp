/*
 * Decodes the stream one command at a time and keeps the state that later commands depend on. A
 * walk reads a command, classifies it by opcode and payload, and applies it to its Ice40Bitstream.
 * Order matters: a data block's size comes from the width and height commands before it.
 */
#include "ice40.h"

// Judges by values alone; payload length and truncation are left to the caller.
ice40_op ice40_classify(uint8_t cmd, uint32_t payload) {
    switch (cmd) {
        case 0:
            switch (payload) {
                case 1: return ice40_op::cram_data;
                case 3: return ice40_op::bram_data;
                case 5: return ice40_op::crc_reset;
                case 6: return ice40_op::wakeup;
                case 8: return ice40_op::reboot;
                default: return ice40_op::bad_control;
            }
        case 1: return ice40_op::bank;
        case 2: return ice40_op::crc_check;
        case 4: return ice40_op::boot_address;
        case 5: return payload <= 2 ? ice40_op::frequency : ice40_op::bad_frequency;
        case 6: return ice40_op::width;
        case 7: return ice40_op::height;
        case 8: return ice40_op::block_offset;
        case 9:
            switch (payload) {
                case 0x00:
                case 0x01:
                case 0x20:
                case 0x21: return ice40_op::flags;
                default: return ice40_op::bad_flags;
            }
        default: return ice40_op::unknown;
    }
}

void ice40_apply(Ice40Bitstream& bs, ice40_op op, uint32_t payload) {
    switch (op) {
        case ice40_op::bank: bs.current_bank = payload; break;
        case ice40_op::frequency: bs.frequency_range = static_cast<uint8_t>(payload); break;
        // The stream carries width minus one, so a payload of 15 means 16 bits.
        case ice40_op::width: bs.current_width = payload + 1; break;
        case ice40_op::height: bs.current_height = payload; break;
        case ice40_op::block_offset: bs.current_offset = payload; break;
        case ice40_op::flags:
            // Both flags are set anew each time: 0x21 turns both on, 0x00 both off.
            bs.warmboot = (payload & 0x20) != 0;
            bs.nosleep = (payload & 0x01) != 0;
            break;
        default: break;
    }
}

uint32_t ice40_block_bytes(const Ice40Bitstream& bs) { return bs.current_width * bs.current_height / 8; }

bool ice40_block_fits(const Ice40Bitstream& bs) {
    // The product is taken again in 64 bits. For 65536 by 65536 the 32-bit product wraps to 0
    // bytes while this one gives 536870912, so the result is false.
    return uint64_t{bs.current_width} * bs.current_height / 8 == ice40_block_bytes(bs);
}

void ice40_note_block(Ice40Bitstream& bs, ice40_op kind) {
    // Width and height rise separately: blocks of 4 x 10 and 10 x 4 leave maxima of 10 x 10.
    const bool cram = kind == ice40_op::cram_data;
    uint32_t& width = cram ? bs.cram_width : bs.bram_width;
    uint32_t& height = cram ? bs.cram_height : bs.bram_height;
    if (bs.current_width > width) width = bs.current_width;
    if (bs.current_height > height) height = bs.current_height;
}

bool ice40_read_command(irw_file& in, irw_file* copy, ice40_command& command) {
    const int c = irw_readb(in);
    if (c < 0) return false;
    if (copy) irw_writeb(*copy, c);
    command.cmd = static_cast<uint8_t>(c >> 4);
    command.payload_len = static_cast<uint8_t>(c & 0x0F);
    command.payload = 0;
    command.truncated = false;
    // Up to 15 bytes are read, but earlier ones shift out: 01 02 03 04 05 leaves 0x02030405.
    for (unsigned i = 0; i < command.payload_len; ++i) {
        const int b = irw_readb(in);
        // Reading goes on and the function still returns true, so callers must look at truncated.
        if (b < 0) command.truncated = true;
        command.payload = ice40_fold_payload(command.payload, b);
        if (copy && command.cmd != 2) irw_writeb(*copy, b);
    }
    return true;
}
