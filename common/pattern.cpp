#include "pattern.h"

uint32_t xorshift32(uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

uint32_t get_rand(uint32_t x) {
    uint32_t out = 0;
    for (int i = 0; i < 32; ++i) {
        x = xorshift32(x);
        if (x & 1) out |= uint32_t{1} << i;
    }
    return out;
}

uint32_t fill_rand(uint32_t* buffer, int count) {
    uint32_t last = 1;
    uint32_t written = 0;
    // Each word seeds the next: the chain is of outputs, not of xorshift states.
    for (int i = 0; i < count / 4; ++i) {
        last = get_rand(last);
        buffer[i] = last;
        ++written;
    }
    return written;
}
