// The fill generator: the pseudo-random fill a design's ROM is built from,
// which fillgen writes and the patchers generate again to find that ROM in a
// configuration stream, for a ROM of any depth and width. The generator is
// fixed down to the bit: it is the contract between the programs.
// An image is depth words of width bits, each stored in word_bytes() bytes,
// least significant byte first, one word after the other (the raw form). The
// pattern, the fill image fillgen always wrote and brampatch looks for, is
// the fill of 2048 x 32 from seed 1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One step of the classic xorshift32 (13, 17, 5).
[[nodiscard]] constexpr uint32_t xorshift32(uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Collects bit 0 of the next 32 xorshift states of x into bits 0..31: the
// link of the fill's chain that follows x.
[[nodiscard]] constexpr uint32_t get_rand(uint32_t x) {
    uint32_t out = 0;
    for (int i = 0; i < 32; ++i) {
        x = xorshift32(x);
        if (x & 1) out |= uint32_t{1} << i;
    }
    return out;
}

// get_rand(x) by the byte tables the fill is made with: the same link,
// for a fraction of the work.
[[nodiscard]] uint32_t next_link(uint32_t x);

struct rom_geometry {
    uint32_t depth = 2048;  // words
    uint32_t width = 32;    // bits per word
};

[[nodiscard]] constexpr uint32_t word_bytes(rom_geometry g) { return (g.width + 7) / 8; }
[[nodiscard]] constexpr uint32_t image_bytes(rom_geometry g) { return g.depth * word_bytes(g); }

// Bit `bit` of word `address` of a raw image; words past its end read as 0.
[[nodiscard]] inline bool image_bit(const std::vector<uint8_t>& image, rom_geometry g, uint32_t address,
                                    uint32_t bit) {
    const std::size_t byte = std::size_t{address} * word_bytes(g) + bit / 8;
    return byte < image.size() && (image[byte] >> (bit % 8) & 1) != 0;
}

// Parses a fill seed, decimal or 0x hexadecimal, 1 to 2^32 - 1: a chain from
// 0 would stay at 0. Returns an empty string when it is one, else why not.
// (A geometry's bound is the family's: rom-geometry.h.)
[[nodiscard]] std::string parse_seed(std::string_view text, uint32_t& seed);

// The fill: from x = seed, each word takes the next ceil(width / 32) links
// of the chain x = get_rand(x), least significant 32 bits first, masked to
// width bits. When chain_end is given it receives the chain's last link: the
// fill from that value is the continuation of this one, words past depth.
[[nodiscard]] std::vector<uint8_t> fill_image(rom_geometry geometry, uint32_t seed,
                                              uint32_t* chain_end = nullptr);

// The pattern: the fill of the default geometry from seed 1.
namespace pattern_size {
inline constexpr int words = 2048;
inline constexpr int bytes = 4 * words;
}  // namespace pattern_size

// Writes count / 4 words of the chain from seed 1 (count is a size in bytes)
// into buffer, the fill of count / 4 x 32 bits; 8192 bytes make the pattern.
// Returns the number of words written.
uint32_t fill_rand(uint32_t* buffer, int count);

// The pattern's byte image, the fill image: fill_rand's 2048 words, each
// least significant byte first.
[[nodiscard]] std::array<uint8_t, pattern_size::bytes> fill_bytes();

// Stores a word as four bytes, least significant first.
inline void store_le32(uint8_t* out, uint32_t word) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(word >> (8 * i));
}

[[nodiscard]] inline uint32_t load_le32(const uint8_t* in) {
    return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}
