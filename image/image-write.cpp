/*
 * Turns a raw image into the bytes of an output file. image_file_bytes picks the form: raw is
 * returned unchanged, readmemh text is built word by word from the geometry, and Intel HEX treats
 * the image as one run of bytes. For the latter, intel_hex_bytes cuts the run into pieces and
 * add_record frames each one.
 */
#include "image-write.h"

#include <cstdio>

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

std::vector<uint8_t> readmemh_bytes(const std::vector<uint8_t>& image, rom_geometry g) {
    const uint32_t nibbles = (g.width + 3) / 4;
    const uint32_t bytes = word_bytes(g);
    std::vector<uint8_t> text;
    text.reserve(std::size_t{g.depth} * (nibbles + 1));
    for (uint32_t a = 0; a < g.depth; ++a) {
        const uint8_t* word = &image[std::size_t{a} * bytes];
        // Goes from the highest nibble down, as the words store their low byte first: at width 12,
        // bytes BC 0A print as "abc".
        for (uint32_t n = nibbles; n-- > 0;) text.push_back(hex_digits[word[n / 2] >> (4 * (n % 2)) & 0xF]);
        text.push_back('\n');
    }
    return text;
}

void add_record(std::vector<uint8_t>& text, uint32_t offset, uint8_t type, const uint8_t* data,
                uint32_t length) {
    std::vector<uint8_t> record{static_cast<uint8_t>(length), static_cast<uint8_t>(offset >> 8),
                                static_cast<uint8_t>(offset & 0xFF), type};
    record.insert(record.end(), data, data + length);
    uint32_t sum = 0;
    for (const uint8_t byte : record) sum += byte;
    // Makes all bytes of the record sum to 0 modulo 256: the end record sums to 1, so its checksum
    // is FF.
    record.push_back(static_cast<uint8_t>(-sum & 0xFF));
    text.push_back(':');
    for (const uint8_t byte : record) {
        // Subtracting 32 turns 'a' to 'f' into capitals.
        text.push_back(static_cast<uint8_t>(hex_digits[byte >> 4] - (byte >> 4 >= 10 ? 32 : 0)));
        text.push_back(static_cast<uint8_t>(hex_digits[byte & 0xF] - ((byte & 0xF) >= 10 ? 32 : 0)));
    }
    text.push_back('\n');
}

std::vector<uint8_t> intel_hex_bytes(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> text;
    for (uint32_t at = 0; at < image.size(); at += 16) {
        // The first 64 KiB need no base record. At 0x10000 the upper half is 00 01, and offsets
        // restart at 0.
        if (at % 0x10000 == 0 && at != 0) {
            const uint8_t upper[2]{static_cast<uint8_t>(at >> 24), static_cast<uint8_t>(at >> 16)};
            add_record(text, 0, 0x04, upper, 2);
        }
        const auto length = static_cast<uint32_t>(std::min<std::size_t>(16, image.size() - at));
        add_record(text, at & 0xFFFF, 0x00, &image[at], length);
    }
    add_record(text, 0, 0x01, nullptr, 0);
    return text;
}

}  // namespace

std::vector<uint8_t> image_file_bytes(image_format format, const std::vector<uint8_t>& image,
                                      rom_geometry g) {
    switch (format) {
        case image_format::raw: return image;
        case image_format::readmemh: return readmemh_bytes(image, g);
        case image_format::intel_hex: return intel_hex_bytes(image);
    }
    return image;
}
