/*
 * Addresses single bits inside 32-bit words and builds the permuted image from them one output bit
 * at a time.
 */
#include "bitfield.h"

#include <cassert>
#include <cstddef>

#include "pattern.h"

uint8_t get_bit(const bit_field& field, uint32_t offset) {
    assert(offset < 65536);
    // Offset 37 is bit 5 of word 1: 37 / 32 = 1, 37 % 32 = 5.
    return static_cast<uint8_t>((field[offset / 32] >> (offset % 32)) & 1);
}

void set_bit(bit_field& field, uint32_t offset) {
    assert(offset < 65536);
    field[offset / 32] |= uint32_t{1} << (offset % 32);
}

void clear_bit(bit_field& field, uint32_t offset) {
    assert(offset < 65536);
    field[offset / 32] &= ~(uint32_t{1} << (offset % 32));
}

// Every output bit is set or cleared, so output may hold anything beforehand, but it must not be
// input itself, or bits already written would be read as sources. Output bit 1 takes input bit
// 8192, output bit 8 input bit 1.
void permute_bits(const bit_field& input, bit_field& output) {
    for (uint32_t x = 0; x < bit_field_bits; ++x) {
        if (get_bit(input, get_bit_offset(static_cast<int>(x), static_cast<int>(bit_field_bits))))
            set_bit(output, x);
        else
            clear_bit(output, x);
    }
}

bit_field bit_field_from_bytes(const std::array<uint8_t, bit_field_bits / 8>& bytes) {
    bit_field field{};
    for (std::size_t i = 0; i < field.size(); ++i) field[i] = load_le32(&bytes[4 * i]);
    return field;
}

std::array<uint8_t, bit_field_bits / 8> bit_field_to_bytes(const bit_field& field) {
    std::array<uint8_t, bit_field_bits / 8> bytes{};
    for (std::size_t i = 0; i < field.size(); ++i) store_le32(&bytes[4 * i], field[i]);
    return bytes;
}
