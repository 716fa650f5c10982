// The ECP5 stream's CRC-16 (device.h: polynomial 0x8005, most significant
// bit first, not reflected, register 0 after a reset), over single bytes and
// over blocks, by a table of 256 entries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ecp5/device.h"

namespace ecp5 {

// One byte through the register, one bit at a time: the definition the
// table is made from.
[[nodiscard]] constexpr uint16_t crc16_bitwise(uint16_t reg, uint8_t byte) {
    for (int i = 7; i >= 0; --i) {
        const bool top = (reg >> 15) != 0;
        const bool bit = ((byte >> i) & 1) != 0;
        reg = static_cast<uint16_t>((reg << 1) ^ (top != bit ? crc16_polynomial : 0));
    }
    return reg;
}

inline constexpr std::array<uint16_t, 256> crc16_table = [] {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) table[i] = crc16_bitwise(static_cast<uint16_t>(i << 8), 0);
    return table;
}();

[[nodiscard]] constexpr uint16_t crc16_byte(uint16_t reg, uint8_t byte) {
    return static_cast<uint16_t>(reg << 8 ^ crc16_table[(reg >> 8 ^ byte) & 0xFF]);
}

// The register after feeding bytes to reg.
[[nodiscard]] uint16_t crc16_feed(uint16_t reg, std::span<const uint8_t> bytes);

}  // namespace ecp5
