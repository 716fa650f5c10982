// The 16 slices of a 2048 x 32-bit ROM image as block RAM data holds them:
// slice m at row p is 16 bits, bits 2m and 2m+1 of eight words chosen by one
// of two address arrangements. Images are least significant byte first.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

inline constexpr uint32_t rom_word_count = 2048;
inline constexpr uint32_t rom_image_bytes = 4 * rom_word_count;
inline constexpr uint32_t slice_count = 16;
inline constexpr uint32_t slice_rows = 256;

using rom_words = std::array<uint32_t, rom_word_count>;
using rom_slice = std::array<uint16_t, slice_rows>;

// Which eight words share a row: the synthesis tool's 2048 x 2 block RAM
// mapping of today, or the older arrangement brampatch searches for.
enum class rom_arrangement { current, legacy };

// The order in which a stream is searched for them.
inline constexpr std::array<rom_arrangement, 2> rom_arrangements{rom_arrangement::current,
                                                                 rom_arrangement::legacy};

[[nodiscard]] const char* arrangement_name(rom_arrangement arrangement);

// In a 2048 x 2 block RAM, bit i of a 16-bit row's byte h holds data bit h of
// the address whose low three bits are i reversed: rows run through the
// addresses eight at a time.
inline constexpr std::array<uint32_t, 8> reversed3{0, 4, 2, 6, 1, 5, 3, 7};

// Word address of bit i (0 to 7) of either byte of row `row`.
[[nodiscard]] constexpr uint32_t slice_address(rom_arrangement arrangement, uint32_t row, uint32_t i) {
    return arrangement == rom_arrangement::current ? 8 * row + reversed3[i] : row + 256 * i;
}

// Bit 8h + i is bit 2 * slice + h of the word at slice_address(row, i).
[[nodiscard]] uint16_t slice_word(const rom_words& rom, rom_arrangement arrangement, uint32_t slice,
                                  uint32_t row);

[[nodiscard]] std::array<rom_slice, slice_count> rom_slices(const rom_words& rom,
                                                            rom_arrangement arrangement);

// The words of an image of at most rom_image_bytes bytes, zero-padded like a
// ROM whose top words were never written.
[[nodiscard]] rom_words rom_words_from_image(const std::vector<uint8_t>& image);

// The fill image, as fillgen writes it and the example designs are built from.
[[nodiscard]] rom_words fill_rom_words();
