#include "pattern.h"

#include <cstddef>

uint32_t fill_rand(uint32_t* buffer, int count) {
    uint32_t last = 1;
    uint32_t written = 0;
    // Each word seeds the next: the chain is of outputs, not of xorshift
    // states. Its first 2048 links are already worked out.
    for (int i = 0; i < count / 4; ++i) {
        last = i < pattern_size::words ? placeholder_words[static_cast<std::size_t>(i)] : get_rand(last);
        buffer[i] = last;
        ++written;
    }
    return written;
}
