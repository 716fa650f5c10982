// A ROM's shape and the fill it is built from, for any depth and width.
// An image is depth words of width bits, each stored in word_bytes() bytes,
// least significant byte first, one word after the other (the raw form).
// The fill of (2048, 32, seed 1) is the fill image fillgen always wrote.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct rom_geometry {
    uint32_t depth = 2048;  // words
    uint32_t width = 32;    // bits per word
};

// The largest iCE40 holds 32 block RAMs of 4096 bits; no ROM is larger.
inline constexpr uint32_t max_rom_width = 256;
inline constexpr uint32_t max_rom_bits = 131072;

[[nodiscard]] constexpr uint32_t word_bytes(rom_geometry g) { return (g.width + 7) / 8; }
[[nodiscard]] constexpr uint32_t image_bytes(rom_geometry g) { return g.depth * word_bytes(g); }

// Bit `bit` of word `address` of a raw image; words past its end read as 0.
[[nodiscard]] inline bool image_bit(const std::vector<uint8_t>& image, rom_geometry g, uint32_t address,
                                    uint32_t bit) {
    const std::size_t byte = std::size_t{address} * word_bytes(g) + bit / 8;
    return byte < image.size() && (image[byte] >> (bit % 8) & 1) != 0;
}

// Parses "DEPTHxWIDTH" (decimal, 1 <= WIDTH <= 256, DEPTH >= 1, at most
// 131072 bits in all). Returns an empty string when it is one, else why not.
[[nodiscard]] std::string parse_geometry(std::string_view text, rom_geometry& geometry);

// Parses a fill seed, decimal or 0x hexadecimal, 1 to 2^32 - 1: a chain from
// 0 would stay at 0. Returns an empty string when it is one, else why not.
[[nodiscard]] std::string parse_seed(std::string_view text, uint32_t& seed);

// The fill: from x = seed, each word takes the next ceil(width / 32) links
// of the chain x = get_rand(x), least significant 32 bits first, masked to
// width bits. When chain_end is given it receives the chain's last link: the
// fill from that value is the continuation of this one, words past depth.
[[nodiscard]] std::vector<uint8_t> fill_image(rom_geometry geometry, uint32_t seed,
                                              uint32_t* chain_end = nullptr);
