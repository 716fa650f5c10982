/*
 * Runs a block through the CRC register byte by byte, in order.
 */
#include "ecp5/crc16.h"

namespace ecp5 {

static_assert(crc16_table[0x01] == crc16_polynomial);

uint16_t crc16_feed(uint16_t reg, std::span<const uint8_t> bytes) {
    for (const uint8_t byte : bytes) reg = crc16_byte(reg, byte);
    return reg;
}

}  // namespace ecp5
