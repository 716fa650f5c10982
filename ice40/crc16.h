// The configuration stream's CRC-16 (device.h: polynomial 0x1021, most
// significant bit first, not reflected, no final XOR) over single bytes and
// over blocks. A block goes by carry-less multiplication where the CPU has it
// (x86-64 with PCLMULQDQ, chosen at run time) and by tables everywhere else;
// both give the same register for every start value, length and alignment.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "crc16-msb.h"
#include "device.h"

// One byte through the register, one bit at a time, and the table of 256
// entries (crc16-msb.h).
[[nodiscard]] constexpr uint16_t crc16_bitwise(uint16_t reg, uint8_t byte) {
    return crc16_msb_bitwise<crc16_polynomial>(reg, byte);
}
inline constexpr const std::array<uint16_t, 256>& crc16_table = crc16_msb_table<crc16_polynomial>;

// The register after one more byte; command bytes of a stream pass here one by one.
[[nodiscard]] inline uint16_t crc16_byte(uint16_t reg, uint8_t byte) {
    return crc16_msb_byte<crc16_polynomial>(reg, byte);
}

// The register after feeding count bytes to reg, by the fastest path this CPU
// has: for a writer that works the check values out before the bytes go out
// in one piece, and for the tracked stream's block reads and writes.
[[nodiscard]] uint16_t crc16_feed(uint16_t reg, const uint8_t* block, std::size_t count);

// The same by tables alone, sixteen bytes a round: the path on every CPU
// without carry-less multiplication, and for blocks too short to fold.
[[nodiscard]] uint16_t crc16_feed_table(uint16_t reg, const uint8_t* block, std::size_t count);

#if defined(__x86_64__)
// True when this CPU can run crc16_feed_clmul (PCLMULQDQ and SSSE3).
[[nodiscard]] bool crc16_clmul_supported();

// The same by carry-less multiplication, 64 bytes a round; only to be called
// where crc16_clmul_supported() holds.
[[nodiscard]] uint16_t crc16_feed_clmul(uint16_t reg, const uint8_t* block, std::size_t count);
#endif
