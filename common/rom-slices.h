// ROM slices: 256 bits, one data bit of 256 consecutive addresses, the unit
// in which synthesis lays a ROM of any depth and width into block RAMs and
// in which a ROM is looked for there. An image (raw form of pattern.h)
// splits into width x ceil(depth / 256) slices, zero beyond its depth, and a
// fill's slices come straight from its chain (fill-planes.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pattern.h"

inline constexpr uint32_t slice_bits = 256;

// Bit a (an address within the slice) is bit a % 64 of bits[a / 64].
struct slice {
    std::array<uint64_t, slice_bits / 64> bits{};
    // Word by word in line: the lookup compares slices on its hot path, where
    // a call to memcmp for 32 bytes costs more than the comparison.
    friend bool operator==(const slice& a, const slice& b) {
        uint64_t differ = 0;
        for (std::size_t i = 0; i < a.bits.size(); ++i) differ |= a.bits[i] ^ b.bits[i];
        return differ == 0;
    }
};

// Addresses 0 to 15 of a slice, for a quick look before a whole slice is
// worth taking out.
inline constexpr uint32_t head_bits = 16;
[[nodiscard]] inline uint16_t slice_head(const slice& s) { return static_cast<uint16_t>(s.bits[0]); }

// An image's slices: slice j * chunks + c holds bit j of words 256c to
// 256c + 255. Words past the image's end read as 0, as image_bit reads them.
[[nodiscard]] uint32_t chunk_count(rom_geometry g);
[[nodiscard]] std::vector<slice> image_slices(const std::vector<uint8_t>& image, rom_geometry g);

// The slices of the fill of g from seed, image_slices(fill_image(g, seed,
// chain_end), g) bit for bit, with the same chain_end, made without the
// image for words of one link (width 1 to 32).
[[nodiscard]] std::vector<slice> fill_slices(rom_geometry g, uint32_t seed, uint32_t* chain_end = nullptr);

// The image whose slices these are (width x chunk_count(g) of them): the
// inverse of image_slices, bits past the depth left out.
[[nodiscard]] std::vector<uint8_t> slices_image(const std::vector<slice>& slices, rom_geometry g);

// Slice `index` alone, the same as image_slices(image, g)[index].
[[nodiscard]] slice image_slice(const std::vector<uint8_t>& image, rom_geometry g, uint32_t index);

// "data bits 0-6, 15", "data bit 3": ascending data bits, runs as ranges.
[[nodiscard]] std::string describe_data_bits(const std::vector<uint32_t>& bits);

// Which data bits at which addresses a set of image slices covers, for a
// person: "data bits 0-1 at addresses 0-2047; data bit 2 at addresses 0-255".
// Data bits covering the same addresses are listed together.
[[nodiscard]] std::string describe_slices(std::vector<uint32_t> slice_indices, rom_geometry g);
