#include "pattern.h"

#include <cstddef>

uint32_t fill_rand(uint32_t* buffer, int count) {
    uint32_t last = 1;
    uint32_t written = 0;
    // Each word seeds the next: the chain is of outputs, not of xorshift
    // states. Its first 2048 links are already worked out.
    for (int i = 0; i < count / 4; ++i) {
        last = i < pattern_size::words ? fill_words[static_cast<std::size_t>(i)] : get_rand(last);
        buffer[i] = last;
        ++written;
    }
    return written;
}

std::array<uint8_t, pattern_size::bytes> fill_bytes() {
    std::array<uint32_t, pattern_size::words> words{};
    fill_rand(words.data(), pattern_size::bytes);
    std::array<uint8_t, pattern_size::bytes> image{};
    for (std::size_t i = 0; i < words.size(); ++i) store_le32(&image[4 * i], words[i]);
    return image;
}
