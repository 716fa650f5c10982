// Classic hex dump on standard output: per row of sixteen bytes an
// eight-digit address (32-bit, wrapping past 0xffffffff), the bytes in hex in
// two groups of eight, and the printable ASCII ones between bars.
#pragma once

#include <cstdint>

// Prints count bytes of block, the first labelled with address start + offset.
// Prints nothing for a count of 0 or less. Returns 0.
int print_hex_offset(const uint8_t* block, int count, int offset, uint32_t start);

// print_hex_offset with an offset of 0.
int print_hex(const uint8_t* block, int count, uint32_t start);
