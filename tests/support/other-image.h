// A ROM image unlike the fill image, for tests and fuzz harnesses that need a
// new ROM whose every word differs from the fill's: bytes 37 i + i / 256.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

[[nodiscard]] inline std::vector<uint8_t> other_image(std::size_t size = 8192) {
    std::vector<uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 37 + i / 256);
    return image;
}
