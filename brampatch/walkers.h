// The two walks over an iCE40 configuration stream: the patch walk copies it
// while swapping fill BRAM words and regenerating every CRC check
// value; the dump walk only reads it and prints its structure and BRAM data.
#pragma once

#include "irw.h"

// Copies in to out through the BRAM word substitution built from rom, and
// appends one 0x00 byte. Returns 0, or -1 (having read nothing from in and
// written nothing to out) when reading rom failed.
int ice40_patch(irw_file& in, irw_file& rom, irw_file& out);

// Prints the structure of in, with a hex dump of every BRAM block. Returns 0.
int ice40_parse(irw_file& in);
