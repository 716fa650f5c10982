// A CRC-16 taken most significant bit first, not reflected, by its
// polynomial: one byte through the register a bit at a time (the definition
// every faster path is derived from), and the table of 256 entries made from
// it. The register's top byte and the input byte only meet by XOR, so eight
// steps collapse into one lookup of their XOR.
#pragma once

#include <array>
#include <cstdint>

template <uint16_t polynomial>
[[nodiscard]] constexpr uint16_t crc16_msb_bitwise(uint16_t reg, uint8_t byte) {
    for (int i = 7; i >= 0; --i) {
        const bool top = (reg >> 15) != 0;
        const bool bit = ((byte >> i) & 1) != 0;
        const uint16_t xor_value = top != bit ? polynomial : 0;
        reg = static_cast<uint16_t>((reg << 1) ^ xor_value);
    }
    return reg;
}

template <uint16_t polynomial>
inline constexpr std::array<uint16_t, 256> crc16_msb_table = [] {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i)
        table[i] = crc16_msb_bitwise<polynomial>(static_cast<uint16_t>(i << 8), 0);
    return table;
}();

// The register after one more byte.
template <uint16_t polynomial>
[[nodiscard]] constexpr uint16_t crc16_msb_byte(uint16_t reg, uint8_t byte) {
    return static_cast<uint16_t>(reg << 8 ^ crc16_msb_table<polynomial>[(reg >> 8 ^ byte) & 0xFF]);
}
