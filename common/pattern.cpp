#include "pattern.h"

#include <algorithm>
#include <array>

#include "parse-number.h"
#include "shown-text.h"

namespace {

// get_rand is linear over GF(2): every xorshift step is, and so is taking
// bit 0. A link is therefore the XOR of the links of x's four bytes, each
// worked out once, by get_rand itself, when the program is compiled.
constexpr auto link_tables = [] {
    std::array<std::array<uint32_t, 256>, 4> tables{};
    for (uint32_t b = 0; b < 4; ++b)
        for (uint32_t v = 0; v < 256; ++v) tables[b][v] = get_rand(v << (8 * b));
    return tables;
}();

uint32_t next_link(uint32_t x) {
    return link_tables[0][x & 0xFF] ^ link_tables[1][x >> 8 & 0xFF] ^ link_tables[2][x >> 16 & 0xFF] ^
           link_tables[3][x >> 24];
}

}  // namespace

std::string parse_seed(std::string_view text, uint32_t& seed) {
    const std::string shown = "seed '" + shown_text(text) + "'";
    uint64_t value = 0;
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    if (!parse_number(hex ? text.substr(2) : text, hex ? 16 : 10, value))
        return shown + " is not a decimal or 0x hexadecimal number";
    if (value == 0) return shown + ": 0 would make every word 0; use 1 to 4294967295";
    if (value > 0xFFFFFFFFu) return shown + " is larger than 4294967295 (0xffffffff)";
    seed = static_cast<uint32_t>(value);
    return {};
}

std::vector<uint8_t> fill_image(rom_geometry geometry, uint32_t seed, uint32_t* chain_end) {
    const uint32_t bytes = word_bytes(geometry);
    const uint32_t links = (geometry.width + 31) / 32;
    std::vector<uint8_t> image(image_bytes(geometry));
    uint32_t x = seed;
    for (uint32_t a = 0; a < geometry.depth; ++a) {
        uint8_t* word = &image[std::size_t{a} * bytes];
        for (uint32_t l = 0; l < links; ++l) {
            x = next_link(x);
            if (4 * l + 4 <= bytes) {
                store_le32(word + 4 * l, x);
            } else {
                for (uint32_t b = 0; 4 * l + b < bytes; ++b)
                    word[4 * l + b] = static_cast<uint8_t>(x >> (8 * b));
            }
        }
        // Bits above the width are not part of the word.
        if (geometry.width % 8 != 0)
            word[bytes - 1] &= static_cast<uint8_t>((1u << (geometry.width % 8)) - 1);
    }
    if (chain_end) *chain_end = x;
    return image;
}

uint32_t fill_rand(uint32_t* buffer, int count) {
    if (count < 4) return 0;
    const auto words = static_cast<uint32_t>(count / 4);
    const std::vector<uint8_t> image = fill_image({words, 32}, 1);
    for (uint32_t i = 0; i < words; ++i) buffer[i] = load_le32(&image[std::size_t{4} * i]);
    return words;
}

std::array<uint8_t, pattern_size::bytes> fill_bytes() {
    const std::vector<uint8_t> image = fill_image({pattern_size::words, 32}, 1);
    std::array<uint8_t, pattern_size::bytes> bytes{};
    std::copy(image.begin(), image.end(), bytes.begin());
    return bytes;
}
