// Bit field of a 2048 x 32-bit memory image (65536 bits) and the fixed bit
// permutation that carries such an image into the order in which brampatch
// searches BRAM data. Bit n is bit n % 32 of word n / 32, which for an image
// stored least significant byte first is bit n % 8 of byte n / 8.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstdint>

inline constexpr uint32_t bit_field_bits = 65536;
using bit_field = std::array<uint32_t, bit_field_bits / 32>;

// Each accessor stops the program when offset is not below 65536.
[[nodiscard]] uint8_t get_bit(const bit_field& field, uint32_t offset);
void set_bit(bit_field& field, uint32_t offset);
void clear_bit(bit_field& field, uint32_t offset);

// Source bit for output bit x: for total_bits 65536 this is x rotated right
// by 3 within 16 bits. Inline so that a constant total_bits turns the
// remainder and shift into bit operations.
[[nodiscard]] constexpr uint32_t get_bit_offset(int x, int total_bits) {
    assert(total_bits > 0);
    const int bitshift = std::countr_zero(static_cast<unsigned>(total_bits));
    // The shift of 13 belongs to the 2048 x 32 image and does not follow total_bits.
    const auto v = static_cast<int32_t>(static_cast<uint32_t>(x) << 13);
    return static_cast<uint32_t>((v % total_bits) + (v >> bitshift));
}

// output bit x = input bit get_bit_offset(x, 65536) for every x.
void permute_bits(const bit_field& input, bit_field& output);

// Byte image (least significant byte of each word first) to and from a field.
[[nodiscard]] bit_field bit_field_from_bytes(const std::array<uint8_t, bit_field_bits / 8>& bytes);
[[nodiscard]] std::array<uint8_t, bit_field_bits / 8> bit_field_to_bytes(const bit_field& field);
