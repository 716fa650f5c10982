// The iCE40 configuration stream's command decoder, under the one walker
// (walk.h): command bytes (opcode in the high nibble, payload length in the
// low), payloads folded most significant byte first, what each command means,
// and the per-walk record of bank, width, height and offset they set. It reads
// through the tracked stream and prints nothing.
#pragma once

#include <cstdint>

#include "device.h"
#include "irw.h"

struct Ice40Bitstream {
    uint32_t current_bank;
    uint32_t current_width;
    uint32_t current_height;
    uint32_t current_offset;
    uint32_t cram_width;
    uint32_t cram_height;
    uint32_t bram_width;
    uint32_t bram_height;
    uint8_t warmboot;
    uint8_t nosleep;
    uint8_t frequency_range;
};

// What a command means to a walk.
enum class ice40_op : uint8_t {
    cram_data,      // 0, payload 1: a CRAM data block follows
    bram_data,      // 0, payload 3: a BRAM data block follows
    crc_reset,      // 0, payload 5
    wakeup,         // 0, payload 6: the last command
    reboot,         // 0, payload 8: boots the image at the boot address (warm boot container only)
    bad_control,    // 0, any other payload
    bank,           // 1
    crc_check,      // 2: payload holds the stored check value
    frequency,      // 5, payload 0..2
    bad_frequency,  // 5, any other payload
    width,          // 6: payload is width - 1
    height,         // 7
    block_offset,   // 8
    flags,          // 9, payload 0x00, 0x01, 0x20 or 0x21
    bad_flags,      // 9, any other payload
    boot_address,   // 4: where the image to boot starts (warm boot container only)
    unknown,        // 3, 10..15
};

// The two commands of the warm boot container (warm-boot.h): a file that has
// either is a warm boot file, or part of one; a single configuration stream
// carries neither.
[[nodiscard]] constexpr bool ice40_is_warm_boot_op(ice40_op op) {
    return op == ice40_op::boot_address || op == ice40_op::reboot;
}

struct ice40_command {
    uint8_t cmd;          // opcode, the command byte's high nibble
    uint8_t payload_len;  // the low nibble, 0..15 bytes
    uint32_t payload;     // the last four payload bytes, most significant first
    bool truncated;       // a payload byte was missing (it counted as 0xFF)
};

// Shifts one byte into the synchronisation register.
[[nodiscard]] constexpr uint32_t ice40_sync_step(uint32_t preamble, int byte) {
    return (preamble << 8) | static_cast<uint8_t>(byte);
}

// Folds one payload byte in; a byte missing at end of input (-1) counts as 0xFF.
[[nodiscard]] constexpr uint32_t ice40_fold_payload(uint32_t payload, int byte) {
    return (payload << 8) | static_cast<uint8_t>(byte);
}

[[nodiscard]] ice40_op ice40_classify(uint8_t cmd, uint32_t payload);

// Updates the record for bank, width, height, offset, frequency and flag
// commands; every other operation leaves it alone.
void ice40_apply(Ice40Bitstream& bs, ice40_op op, uint32_t payload);

// Bytes in the data block that the current width and height announce: the
// 32-bit product over eight, as the device counts.
[[nodiscard]] uint32_t ice40_block_bytes(const Ice40Bitstream& bs);

// False when width times height does not fit 32 bits, so that the announced
// block is larger than the byte count says.
[[nodiscard]] bool ice40_block_fits(const Ice40Bitstream& bs);

// Raises the CRAM or BRAM maxima to a block of the current width and height.
void ice40_note_block(Ice40Bitstream& bs, ice40_op kind);

// Reads one command byte and its payload. When copy is given it receives the
// command byte and each payload byte as read, except a CRC check's stored
// bytes, which the writer recomputes. False at end of input at the command byte.
[[nodiscard]] bool ice40_read_command(irw_file& in, irw_file* copy, ice40_command& command);
