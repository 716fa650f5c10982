/*
 * Decodes the commands of a configuration stream and keeps the state they set. A command is read
 * as opcode and payload, classified into an operation, then applied to the Ice40Bitstream, from
 * which the size of a data block is worked out. Width and height must therefore be applied before
 * a block is sized or announced. Readers given a copy stream pass their bytes on as they go,
 * except the payload of a CRC check.
 */
#include "ice40.h"

#include <cstdio>

// The payload decides only for opcodes 0, 5 and 9; the bytes 01 05 give opcode 0 with payload 5, a
// CRC reset.
ice40_op ice40_classify(uint8_t cmd, uint32_t payload) {
    switch (cmd) {
        case 0:
            switch (payload) {
                case 1: return ice40_op::cram_data;
                case 3: return ice40_op::bram_data;
                case 5: return ice40_op::crc_reset;
                case 6: return ice40_op::wakeup;
                default: return ice40_op::bad_control;
            }
        case 1: return ice40_op::bank;
        case 2: return ice40_op::crc_check;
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

// Rejected payloads were classified as bad_frequency or bad_flags, so they fall to the default and
// leave the earlier setting in force.
void ice40_apply(Ice40Bitstream& bs, ice40_op op, uint32_t payload) {
    switch (op) {
        case ice40_op::bank: bs.current_bank = payload; break;
        case ice40_op::frequency: bs.frequency_range = static_cast<uint8_t>(payload); break;
        // The stream carries the width less one, so payload 331 means 332 columns; the height is
        // carried as it is.
        case ice40_op::width: bs.current_width = payload + 1; break;
        case ice40_op::height: bs.current_height = payload; break;
        case ice40_op::block_offset: bs.current_offset = payload; break;
        case ice40_op::flags:
            bs.warmboot = (payload & 0x20) != 0;
            bs.nosleep = (payload & 0x01) != 0;
            break;
        default: break;
    }
}

void ice40_report(ice40_op op, const ice40_command& command) {
    switch (op) {
        case ice40_op::bad_control:
            std::printf("unrecognized command 0x%02x 0x%02x\n", unsigned{command.cmd}, command.payload);
            break;
        case ice40_op::bad_frequency:
            std::printf("unknown frequency range payload: %02x\n", command.payload);
            break;
        case ice40_op::bad_flags: std::printf("unrecognized feature flags: %02x\n", command.payload); break;
        case ice40_op::unknown: std::printf("unrecognized command: %02x\n", unsigned{command.cmd}); break;
        default: break;
    }
}

// Bits beyond a whole byte are dropped; 332 x 144 is 47808 bits, 5976 bytes.
uint32_t ice40_block_bytes(const Ice40Bitstream& bs) { return bs.current_width * bs.current_height / 8; }

void ice40_announce_block(Ice40Bitstream& bs, ice40_op kind) {
    const bool cram = kind == ice40_op::cram_data;
    const uint32_t bits = bs.current_width * bs.current_height;
    // The counts are printed signed, as they always have been: a block of
    // 2^31 bits or more shows a negative count.
    std::printf(cram ? "CRAM data (bank %d): %d x %d @ 0x%08x; %d bits = %d bytes\n"
                     : "BRAM data (bank %d): %d x %d @ 0x%08x; %d bits = %d bytes\n",
                static_cast<int>(bs.current_bank), static_cast<int>(bs.current_width),
                static_cast<int>(bs.current_height), bs.current_offset, static_cast<int>(bits),
                static_cast<int>(bits / 8));
    // Width and height grow separately, so the pair may match no single block: 332 x 144 followed
    // by 16 x 176 leaves 332 x 176.
    uint32_t& width = cram ? bs.cram_width : bs.bram_width;
    uint32_t& height = cram ? bs.cram_height : bs.bram_height;
    if (bs.current_width > width) width = bs.current_width;
    if (bs.current_height > height) height = bs.current_height;
}

void ice40_check_trailer(ice40_op kind, uint8_t last0, uint8_t last1) {
    if (last0 == 0 && last1 == 0) return;
    std::printf(kind == ice40_op::cram_data ? "expected 0x0000 after CRAM data, got %02x %02x\n"
                                            : "expected 0x0000 after BRAM data, got %02x %02x\n",
                unsigned{last0}, unsigned{last1});
}

void ice40_read_trailer(irw_file& in, irw_file* copy, ice40_op kind) {
    // At the end of the input irw_readb returns -1, which the cast turns into 0xFF, so a missing
    // trailer is reported as ff ff and copied as such.
    const auto last0 = static_cast<uint8_t>(irw_readb(in));
    const auto last1 = static_cast<uint8_t>(irw_readb(in));
    ice40_check_trailer(kind, last0, last1);
    if (copy) {
        irw_writeb(*copy, last0);
        irw_writeb(*copy, last1);
    }
}

// Copies all it passes, the sync word included; false means the input ended before one was found.
bool ice40_sync(irw_file& in, irw_file* copy) {
    uint32_t preamble = 0;
    while (preamble != ice40_sync_word) {
        const int c = irw_readb(in);
        if (c < 0) return false;
        if (copy) irw_writeb(*copy, c);
        preamble = ice40_sync_step(preamble, c);
    }
    return true;
}

// False means that no command byte was left. A command cut off inside its payload still returns
// true, with truncated set, so callers have to look at both.
bool ice40_read_command(irw_file& in, irw_file* copy, ice40_command& command) {
    const int c = irw_readb(in);
    if (c < 0) return false;
    if (copy) irw_writeb(*copy, c);
    // The high nibble is the opcode, the low one the payload length: 0x51 is opcode 5 with one
    // byte to follow.
    command.cmd = static_cast<uint8_t>(c >> 4);
    command.payload_len = static_cast<uint8_t>(c & 0x0F);
    command.payload = 0;
    command.truncated = false;
    for (unsigned i = 0; i < command.payload_len; ++i) {
        const int b = irw_readb(in);
        if (b < 0) command.truncated = true;
        command.payload = ice40_fold_payload(command.payload, b);
        // The payload of opcode 2 is the input's check value; it is held back because the copy's
        // data may differ and needs a value from its own register. A missing byte goes out as
        // 0xFF, which keeps the announced length.
        if (copy && command.cmd != 2) irw_writeb(*copy, b);
    }
    return true;
}
