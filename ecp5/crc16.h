// The ECP5 stream's CRC-16 (device.h: polynomial 0x8005, most significant
// bit first, not reflected, register 0 after a reset), over single bytes and
// over blocks, by a table of 256 entries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "crc16-msb.h"
#include "ecp5/device.h"

namespace ecp5 {

// One byte through the register, one bit at a time, the table of 256
// entries, and one byte by the table (crc16-msb.h).
[[nodiscard]] constexpr uint16_t crc16_bitwise(uint16_t reg, uint8_t byte) {
    return crc16_msb_bitwise<crc16_polynomial>(reg, byte);
}
inline constexpr const std::array<uint16_t, 256>& crc16_table = crc16_msb_table<crc16_polynomial>;

[[nodiscard]] constexpr uint16_t crc16_byte(uint16_t reg, uint8_t byte) {
    return crc16_msb_byte<crc16_polynomial>(reg, byte);
}

// The register after feeding bytes to reg.
[[nodiscard]] uint16_t crc16_feed(uint16_t reg, std::span<const uint8_t> bytes);

}  // namespace ecp5
