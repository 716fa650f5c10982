#include "pattern.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "parse-number.h"
#include "shown-text.h"

namespace {

// get_rand is linear over GF(2): every xorshift step is, and so is taking
// bit 0. A link is therefore the XOR of the links of x's four bytes, each
// worked out once, by get_rand itself, when the program is compiled; and so
// is the link four links on, from four more tables.
using byte_tables = std::array<std::array<uint32_t, 256>, 4>;

constexpr uint32_t apply(const byte_tables& t, uint32_t x) {
    return t[0][x & 0xFF] ^ t[1][x >> 8 & 0xFF] ^ t[2][x >> 16 & 0xFF] ^ t[3][x >> 24];
}

constexpr byte_tables link_tables = [] {
    byte_tables tables{};
    for (uint32_t b = 0; b < 4; ++b)
        for (uint32_t v = 0; v < 256; ++v) tables[b][v] = get_rand(v << (8 * b));
    return tables;
}();

// Four links on, each byte's table from the one-link tables: by linearity,
// as exact as get_rand four times, and cheap enough for any compiler's
// limit on work done while compiling.
constexpr byte_tables jump_tables = [] {
    byte_tables tables{};
    for (uint32_t b = 0; b < 4; ++b)
        for (uint32_t v = 0; v < 256; ++v) {
            uint32_t x = v << (8 * b);
            for (int i = 0; i < 4; ++i) x = apply(link_tables, x);
            tables[b][v] = x;
        }
    return tables;
}();
static_assert(jump_tables[3][0x80] == get_rand(get_rand(get_rand(get_rand(0x80000000u)))));

// The chain's links in order, four at a time: links n to n + 3 each come
// from the one four before, so that the four are worked out side by side
// rather than each waiting for the one before it.
struct link_stream {
    std::array<uint32_t, 4> ahead{};  // the next four links
    uint32_t taken = 0;               // of them

    explicit link_stream(uint32_t seed) {
        uint32_t x = seed;
        for (uint32_t& link : ahead) link = x = apply(link_tables, x);
    }
    void advance() {
        for (uint32_t& link : ahead) link = apply(jump_tables, link);
        taken = 0;
    }
    uint32_t next() {
        if (taken == 4) advance();
        return ahead[taken++];
    }
};

// The low `bytes` bytes of v, least significant first: on a little-endian
// machine the first bytes of v itself, stored at once (the compiler keeps a
// loop of byte stores as it is).
template <uint32_t Bytes>
void store_low(uint8_t* out, uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &v, Bytes);
    } else {
        for (uint32_t i = 0; i < Bytes; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// A fill whose words are one link each (width 1 to 32, Bytes bytes a word):
// four words from each step of the chains, kept in locals (the bytes stored
// could otherwise be the chains for all the compiler knows). Returns the
// last link.
template <uint32_t Bytes>
uint32_t fill_one_link_words(uint8_t* out, uint32_t depth, uint32_t mask, link_stream& links) {
    uint32_t last = 0;
    uint32_t a = 0;
    std::array<uint32_t, 4> ahead = links.ahead;
    for (; a + 4 <= depth; a += 4, out += 4 * Bytes) {
#pragma GCC unroll 4
        for (uint32_t i = 0; i < 4; ++i) store_low<Bytes>(out + i * Bytes, ahead[i] & mask);
        last = ahead[3];
#pragma GCC unroll 4
        for (uint32_t& link : ahead) link = apply(jump_tables, link);
    }
    links.ahead = ahead;
    for (; a < depth; ++a, out += Bytes) store_low<Bytes>(out, (last = links.next()) & mask);
    return last;
}

}  // namespace

uint32_t next_link(uint32_t x) { return apply(link_tables, x); }

std::string parse_seed(std::string_view text, uint32_t& seed) {
    const std::string shown = "seed '" + shown_text(text) + "'";
    uint64_t value = 0;
    if (read_decimal_or_hex(text, value) == number_text::not_a_number)
        return shown + " is not a decimal or 0x hexadecimal number";
    if (value == 0) return shown + ": 0 would make every word 0; use 1 to 4294967295";
    if (value > 0xFFFFFFFFu) return shown + " is larger than 4294967295 (0xffffffff)";
    seed = static_cast<uint32_t>(value);
    return {};
}

std::vector<uint8_t> fill_image(rom_geometry geometry, uint32_t seed, uint32_t* chain_end) {
    const uint32_t bytes = word_bytes(geometry);
    const uint32_t links = (geometry.width + 31) / 32;
    // Each link is stored as its bits below the width, the last link of a
    // word being the only one that may hold fewer than 32.
    const uint32_t top_bits = geometry.width - 32 * (links - 1);
    const uint32_t top_mask = top_bits == 32 ? 0xFFFFFFFFu : (1u << top_bits) - 1;
    std::vector<uint8_t> image(image_bytes(geometry));
    link_stream chain(seed);
    uint32_t x = seed;
    if (geometry.depth > 0 && links == 1) {
        uint8_t* out = image.data();
        switch (bytes) {
            case 1: x = fill_one_link_words<1>(out, geometry.depth, top_mask, chain); break;
            case 2: x = fill_one_link_words<2>(out, geometry.depth, top_mask, chain); break;
            case 3: x = fill_one_link_words<3>(out, geometry.depth, top_mask, chain); break;
            default: x = fill_one_link_words<4>(out, geometry.depth, top_mask, chain); break;
        }
    } else if (geometry.depth > 0) {
        const uint32_t top_bytes = bytes - 4 * (links - 1);
        uint8_t* word = image.data();
        for (uint32_t a = 0; a < geometry.depth; ++a, word += bytes) {
            for (uint32_t l = 0; l + 1 < links; ++l) store_le32(word + 4 * l, chain.next());
            x = chain.next();
            const uint32_t top = x & top_mask;
            for (uint32_t b = 0; b < top_bytes; ++b)
                word[4 * (links - 1) + b] = static_cast<uint8_t>(top >> (8 * b));
        }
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
