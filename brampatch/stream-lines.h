// The lines brampatch and bramdump print as they walk a configuration stream:
// each block's announcement, a trailer that is not 0x0000, a command that is
// not recognised, and a CRC check. Printed with printf on standard output.
#pragma once

#include <cstdint>

#include "ice40.h"
#include "walk.h"

// The announcement of a block, an unexpected trailer or an unrecognised
// command, for a block, trailer or command event; nothing for other events.
void print_walk_event(const ice40_walker& walker, const ice40_event& event);

// "crc check (register == value)".
void print_crc_check(uint16_t reg, uint32_t value);

// A CRAM or BRAM block's announcement.
void print_block_announcement(const Ice40Bitstream& bs, ice40_op kind);

// The trailer message when the two bytes behind a block are not zero.
void print_trailer(ice40_op kind, uint8_t last0, uint8_t last1);
