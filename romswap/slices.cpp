#include "slices.h"

#include <algorithm>
#include <cassert>

#include "pattern.h"

const char* arrangement_name(rom_arrangement arrangement) {
    return arrangement == rom_arrangement::current ? "current" : "legacy";
}

uint16_t slice_word(const rom_words& rom, rom_arrangement arrangement, uint32_t slice, uint32_t row) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t word = rom[slice_address(arrangement, row, i)];
        for (uint32_t h = 0; h < 2; ++h) value |= (word >> (2 * slice + h) & 1) << (8 * h + i);
    }
    return static_cast<uint16_t>(value);
}

std::array<rom_slice, slice_count> rom_slices(const rom_words& rom, rom_arrangement arrangement) {
    // slice_word for all sixteen slices at once: each of a row's eight words
    // is fetched once and hands two bits to every slice.
    std::array<rom_slice, slice_count> slices{};
    for (uint32_t p = 0; p < slice_rows; ++p) {
        for (uint32_t i = 0; i < 8; ++i) {
            const uint32_t word = rom[slice_address(arrangement, p, i)];
            for (uint32_t m = 0; m < slice_count; ++m) {
                const uint32_t pair = word >> (2 * m);
                slices[m][p] =
                    static_cast<uint16_t>(slices[m][p] | (pair & 1) << i | (pair >> 1 & 1) << (8 + i));
            }
        }
    }
    return slices;
}

rom_words rom_words_from_image(const std::vector<uint8_t>& image) {
    assert(image.size() <= rom_image_bytes);
    std::array<uint8_t, rom_image_bytes> padded{};
    std::copy(image.begin(), image.end(), padded.begin());
    rom_words words{};
    for (uint32_t a = 0; a < rom_word_count; ++a) words[a] = load_le32(&padded[4 * a]);
    return words;
}

rom_words fill_rom_words() { return fill_words; }
