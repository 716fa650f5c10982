#include "slices.h"

#include <algorithm>
#include <bit>
#include <map>

#include "fill-planes.h"
#include "number-ranges.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A row holds P addresses of a slice as a group of P bits at the lane base:
// address i of the group is group bit lane_order[k][i]. gather turns a group
// into address order, scatter back; both are worked out from lane_order.
constexpr uint32_t group_values = 1u << max_addresses_per_row;
struct group_tables {
    std::array<std::array<uint8_t, group_values>, port_geometries> gather{};
    std::array<std::array<uint8_t, group_values>, port_geometries> scatter{};
};

constexpr group_tables make_group_tables() {
    group_tables tables;
    for (uint32_t k = 0; k < port_geometries; ++k) {
        for (uint32_t value = 0; value < (1u << (1u << k)); ++value) {
            uint32_t gathered = 0;
            uint32_t scattered = 0;
            for (uint32_t i = 0; i < (1u << k); ++i) {
                gathered |= (value >> lane_order[k][i] & 1) << i;
                scattered |= (value >> i & 1) << lane_order[k][i];
            }
            tables.gather[k][value] = static_cast<uint8_t>(gathered);
            tables.scatter[k][value] = static_cast<uint8_t>(scattered);
        }
    }
    return tables;
}

constexpr group_tables group_table = make_group_tables();

// An 8 x 8 bit matrix, byte i being row i, transposed: bit j of byte i
// becomes bit i of byte j.
uint64_t transpose8(uint64_t x) {
    uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAu;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCu;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0u;
    return x ^ t ^ (t << 28);
}

// Words r and r + S swap their byte blocks of S bytes at odd and even
// places, for every r with bit S clear: one stage of a transpose.
template <uint32_t S>
void swap_byte_blocks(std::array<uint64_t, 8>& x, uint64_t mask) {
#pragma GCC unroll 8
    for (uint32_t r = 0; r < 8; ++r) {
        if (r & S) continue;
        const uint64_t t = ((x[r] >> (8 * S)) ^ x[r + S]) & mask;
        x[r + S] ^= t;
        x[r] ^= t << (8 * S);
    }
}

// Eight words of eight bytes, word r's byte c becoming word c's byte r.
std::array<uint64_t, 8> transpose_bytes(std::array<uint64_t, 8> x) {
    swap_byte_blocks<1>(x, 0x00FF00FF00FF00FFu);
    swap_byte_blocks<2>(x, 0x0000FFFF0000FFFFu);
    swap_byte_blocks<4>(x, 0x00000000FFFFFFFFu);
    return x;
}

}  // namespace

std::string port_geometry_name(uint32_t k) {
    return std::to_string(bram_rows << k) + " x " + std::to_string(bram_row_bits >> k);
}

namespace {

// The work of one port geometry, its constants known to the compiler: P
// addresses a row, in 256 / P rows a part, 64 / P rows to a 64-bit word of
// a slice.
template <uint32_t K>
struct geometry_of {
    static constexpr uint32_t p = 1u << K;
    static constexpr uint32_t mask = (1u << p) - 1;
    static constexpr uint32_t rows_per_part = bram_rows / p;
    static constexpr uint32_t rows_per_word = 64 / p;
};

template <uint32_t K>
std::array<uint16_t, slices_per_bram> slice_heads_of(const bram_rows_16& rows) {
    using G = geometry_of<K>;
    std::array<uint16_t, slices_per_bram> heads{};
    for (uint32_t q = 0; q < G::p; ++q)
        for (uint32_t o = 0; o < head_bits / G::p; ++o) {
            const uint16_t row = rows[G::rows_per_part * q + o];
#pragma GCC unroll 16
            for (uint32_t t = 0; t < slices_per_bram; t += G::p)
                heads[t + q] = static_cast<uint16_t>(heads[t + q] | group_table.gather[K][row >> t & G::mask]
                                                                         << (o * G::p));
        }
    return heads;
}

template <uint32_t K>
slice slice_of(const bram_rows_16& rows, uint32_t n) {
    using G = geometry_of<K>;
    const uint32_t t = n - n % G::p;
    const uint16_t* row = &rows[G::rows_per_part * (n % G::p)];
    slice s;
    for (uint64_t& word : s.bits) {
        uint64_t bits = 0;
#pragma GCC unroll 16
        for (uint32_t i = 0; i < G::rows_per_word; ++i)
            bits |= uint64_t{group_table.gather[K][row[i] >> t & G::mask]} << (i * G::p);
        word = bits;
        row += G::rows_per_word;
    }
    return s;
}

// Each given slice's groups gathered in fresh rows, then each row takes its
// given lanes in one write.
template <uint32_t K>
void write_slices_of(bram_rows_16& rows, const std::array<const slice*, slices_per_bram>& lanes) {
    using G = geometry_of<K>;
    bram_rows_16 fresh{};
    std::array<uint16_t, G::p> written{};  // the given lanes of the rows of each part
    for (uint32_t n = 0; n < slices_per_bram; ++n) {
        const slice* s = lanes[n];
        if (!s) continue;
        const uint32_t t = n - n % G::p;
        const uint32_t q = n % G::p;
        written[q] = static_cast<uint16_t>(written[q] | G::mask << t);
        uint16_t* row = &fresh[G::rows_per_part * q];
        for (const uint64_t bits : s->bits) {
#pragma GCC unroll 16
            for (uint32_t i = 0; i < G::rows_per_word; ++i)
                row[i] = static_cast<uint16_t>(row[i] | group_table.scatter[K][bits >> (i * G::p) & G::mask] << t);
            row += G::rows_per_word;
        }
    }
    for (uint32_t q = 0; q < G::p; ++q) {
        const auto keep = static_cast<uint16_t>(~written[q]);
        if (keep == 0xFFFF) continue;
        for (uint32_t o = G::rows_per_part * q; o < G::rows_per_part * (q + 1); ++o)
            rows[o] = static_cast<uint16_t>((rows[o] & keep) | fresh[o]);
    }
}

}  // namespace

std::array<uint16_t, slices_per_bram> bram_slice_heads(const bram_rows_16& rows, uint32_t k) {
    switch (k) {
        case 0: return slice_heads_of<0>(rows);
        case 1: return slice_heads_of<1>(rows);
        case 2: return slice_heads_of<2>(rows);
        default: return slice_heads_of<3>(rows);
    }
}

// Slice n of geometry k: the group of each of its 256 / P rows, gathered
// into address order, P addresses at a time.
slice bram_slice(const bram_rows_16& rows, uint32_t k, uint32_t n) {
    switch (k) {
        case 0: return slice_of<0>(rows, n);
        case 1: return slice_of<1>(rows, n);
        case 2: return slice_of<2>(rows, n);
        default: return slice_of<3>(rows, n);
    }
}

std::array<slice, slices_per_bram> bram_slices(const bram_rows_16& rows, uint32_t k) {
    std::array<slice, slices_per_bram> slices{};
    if (k != 0) {
        for (uint32_t n = 0; n < slices_per_bram; ++n) slices[n] = bram_slice(rows, k, n);
        return slices;
    }
    // 256 x 16: rows 8g to 8g + 7, eight lanes at a time, transposed.
    for (uint32_t group = 0; group < bram_rows / 8; ++group) {
        for (uint32_t half = 0; half < 2; ++half) {
            uint64_t x = 0;
#pragma GCC unroll 8
            for (uint32_t j = 0; j < 8; ++j) x |= uint64_t{static_cast<uint8_t>(rows[8 * group + j] >> (8 * half))} << (8 * j);
            x = transpose8(x);
#pragma GCC unroll 8
            for (uint32_t i = 0; i < 8; ++i)
                slices[8 * half + i].bits[group / 8] |= (x >> (8 * i) & 0xFF) << (8 * (group % 8));
        }
    }
    return slices;
}

void write_slice(bram_rows_16& rows, uint32_t k, uint32_t n, const slice& s) {
    std::array<const slice*, slices_per_bram> lanes{};
    lanes[n] = &s;
    write_slices(rows, k, lanes);
}

// In 256 x 16 every row holds one address of all 16 slices: bit n of row a
// is bit a of slice n, the slices transposed eight addresses of eight
// slices at a time.
void write_slices_256x16(bram_rows_16& rows, const std::array<const slice*, slices_per_bram>& lanes) {
    uint32_t written = 0;
    for (uint32_t n = 0; n < slices_per_bram; ++n)
        if (lanes[n]) written |= 1u << n;
    if (written == 0) return;
    const auto keep = static_cast<uint16_t>(~written);
    for (uint32_t group = 0; group < bram_rows / 8; ++group) {
        std::array<uint16_t, 8> fresh{};
        for (uint32_t half = 0; half < 2; ++half) {
            uint64_t x = 0;
#pragma GCC unroll 8
            for (uint32_t i = 0; i < 8; ++i) {
                const slice* s = lanes[8 * half + i];
                if (s) x |= (s->bits[group / 8] >> (8 * (group % 8)) & 0xFF) << (8 * i);
            }
            x = transpose8(x);
#pragma GCC unroll 8
            for (uint32_t j = 0; j < 8; ++j)
                fresh[j] = static_cast<uint16_t>(fresh[j] | (x >> (8 * j) & 0xFF) << (8 * half));
        }
        for (uint32_t j = 0; j < 8; ++j) {
            uint16_t& row = rows[8 * group + j];
            row = static_cast<uint16_t>((row & keep) | fresh[j]);
        }
    }
}

void write_slices(bram_rows_16& rows, uint32_t k, const std::array<const slice*, slices_per_bram>& lanes) {
    switch (k) {
        case 0: return write_slices_256x16(rows, lanes);
        case 1: return write_slices_of<1>(rows, lanes);
        case 2: return write_slices_of<2>(rows, lanes);
        default: return write_slices_of<3>(rows, lanes);
    }
}

uint32_t chunk_count(rom_geometry g) { return (g.depth + slice_bits - 1) / slice_bits; }

namespace {

// The slices of chunk c from its 256 addresses at `first`, `bytes` bytes
// each (Bytes when the compiler knows it, else 0). Eight addresses' byte b
// at a time: transposed, byte j of the result holds data bit 8b + j of the
// eight addresses. Eight such groups, their bytes transposed in turn, make
// the 64 addresses of one word of each of the eight slices.
template <uint32_t Bytes>
void chunk_slices(const uint8_t* first, uint32_t bytes, rom_geometry g, uint32_t c, std::vector<slice>& slices) {
    const uint32_t stride = Bytes != 0 ? Bytes : bytes;
    const uint32_t chunks = chunk_count(g);
    for (uint32_t w = 0; w < slice_bits / 64; ++w, first += 64 * stride) {
        for (uint32_t b = 0; b < stride; ++b) {
            std::array<uint64_t, 8> word;
#pragma GCC unroll 8
            for (uint32_t group = 0; group < 8; ++group) {
                const uint8_t* at = first + (8 * group) * stride + b;
                uint64_t x = 0;
#pragma GCC unroll 8
                for (uint32_t i = 0; i < 8; ++i) x |= uint64_t{at[i * stride]} << (8 * i);
                word[group] = transpose8(x);
            }
            word = transpose_bytes(word);
            const uint32_t bits = std::min(8u, g.width - 8 * b);
            for (uint32_t j = 0; j < bits; ++j) slices[(8 * b + j) * chunks + c].bits[w] = word[j];
        }
    }
}

#if defined(__SSE2__)
// Byte b of 16 consecutive words of Bytes (1, 2 or 4) bytes at `at`, in
// address order.
template <uint32_t Bytes>
__m128i byte_of_16_words(const uint8_t* at, uint32_t b) {
    const auto load = [at](uint32_t i) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
    };
    if constexpr (Bytes == 1) {
        return load(0);
    } else if constexpr (Bytes == 2) {
        const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(8 * b));
        const __m128i low = _mm_set1_epi16(0xFF);
        return _mm_packus_epi16(_mm_and_si128(_mm_srl_epi16(load(0), shift), low),
                                _mm_and_si128(_mm_srl_epi16(load(1), shift), low));
    } else {
        static_assert(Bytes == 4);
        const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(8 * b));
        const __m128i low = _mm_set1_epi32(0xFF);
        const auto part = [&](uint32_t i) { return _mm_and_si128(_mm_srl_epi32(load(i), shift), low); };
        return _mm_packus_epi16(_mm_packs_epi32(part(0), part(1)), _mm_packs_epi32(part(2), part(3)));
    }
}

// chunk_slices for words of 1, 2 or 4 bytes: byte b of 16 addresses at a
// time, whose top bits (one a byte) the processor gathers into 16 bits in
// one instruction; doubling every byte brings up the next bit.
template <uint32_t Bytes>
void chunk_slices_sse2(const uint8_t* first, rom_geometry g, uint32_t c, std::vector<slice>& slices) {
    const uint32_t chunks = chunk_count(g);
    for (uint32_t w = 0; w < slice_bits / 64; ++w, first += 64 * Bytes) {
        for (uint32_t b = 0; b < Bytes; ++b) {
            std::array<uint64_t, 8> word{};
            for (uint32_t q = 0; q < 4; ++q) {
                __m128i x = byte_of_16_words<Bytes>(first + 16 * q * Bytes, b);
#pragma GCC unroll 8
                for (uint32_t i = 0; i < 8; ++i) {
                    word[7 - i] |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(x))} << (16 * q);
                    x = _mm_add_epi8(x, x);
                }
            }
            const uint32_t bits = std::min(8u, g.width - 8 * b);
            for (uint32_t j = 0; j < bits; ++j) slices[(8 * b + j) * chunks + c].bits[w] = word[j];
        }
    }
}
#endif

void chunk_slices_of(const uint8_t* first, uint32_t bytes, rom_geometry g, uint32_t c, std::vector<slice>& slices) {
#if defined(__SSE2__)
    switch (bytes) {
        case 1: return chunk_slices_sse2<1>(first, g, c, slices);
        case 2: return chunk_slices_sse2<2>(first, g, c, slices);
        case 4: return chunk_slices_sse2<4>(first, g, c, slices);
        default: break;
    }
#endif
    switch (bytes) {
        case 1: return chunk_slices<1>(first, bytes, g, c, slices);
        case 2: return chunk_slices<2>(first, bytes, g, c, slices);
        case 3: return chunk_slices<3>(first, bytes, g, c, slices);
        case 4: return chunk_slices<4>(first, bytes, g, c, slices);
        default: return chunk_slices<0>(first, bytes, g, c, slices);
    }
}

}  // namespace

std::vector<slice> image_slices(const std::vector<uint8_t>& image, rom_geometry g) {
    const uint32_t chunks = chunk_count(g);
    const uint32_t bytes = word_bytes(g);
    std::vector<slice> slices(std::size_t{g.width} * chunks);
    const std::size_t chunk_bytes = std::size_t{slice_bits} * bytes;
    // The chunks the image holds whole are read where they are; the rest are
    // copied into zero words up to the end of the chunk, past the depth and
    // past the image's end alike.
    const std::size_t held = std::min(image.size(), std::size_t{image_bytes(g)});
    uint32_t c = 0;
    for (; c < chunks && (c + 1) * chunk_bytes <= held; ++c)
        chunk_slices_of(image.data() + c * chunk_bytes, bytes, g, c, slices);
    if (c == chunks) return slices;
    std::vector<uint8_t> padded(chunk_bytes);
    for (; c < chunks; ++c) {
        std::fill(padded.begin(), padded.end(), uint8_t{0});
        if (c * chunk_bytes < held)
            std::copy(image.begin() + static_cast<std::ptrdiff_t>(c * chunk_bytes),
                      image.begin() + static_cast<std::ptrdiff_t>(held), padded.begin());
        chunk_slices_of(padded.data(), bytes, g, c, slices);
    }
    return slices;
}

std::vector<uint8_t> slices_image(const std::vector<slice>& slices, rom_geometry g) {
    const uint32_t chunks = chunk_count(g);
    const uint32_t bytes = word_bytes(g);
    std::vector<uint8_t> image(image_bytes(g));
    for (uint32_t index = 0; index < slices.size(); ++index) {
        const uint32_t bit = index / chunks;
        const uint32_t first = index % chunks * slice_bits;
        for (uint32_t a = 0; a < slice_bits && first + a < g.depth; ++a)
            if (slices[index].bits[a / 64] >> (a % 64) & 1)
                image[std::size_t{first + a} * bytes + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    }
    return image;
}

slice image_slice(const std::vector<uint8_t>& image, rom_geometry g, uint32_t index) {
    const uint32_t chunks = chunk_count(g);
    const uint32_t first = index % chunks * slice_bits;
    slice s;
    for (uint32_t a = 0; a < slice_bits; ++a)
        if (image_bit(image, g, first + a, index / chunks)) s.bits[a / 64] |= uint64_t{1} << (a % 64);
    return s;
}

std::string describe_slices(std::vector<uint32_t> slice_indices, rom_geometry g) {
    const uint32_t chunks = chunk_count(g);
    std::sort(slice_indices.begin(), slice_indices.end());
    slice_indices.erase(std::unique(slice_indices.begin(), slice_indices.end()), slice_indices.end());
    // Data bit -> its chunks, then chunk set -> its data bits, in order of
    // the first data bit of each set.
    std::map<uint32_t, std::vector<uint32_t>> chunks_of_bit;
    for (const uint32_t index : slice_indices) chunks_of_bit[index / chunks].push_back(index % chunks);
    std::vector<std::pair<std::vector<uint32_t>, std::vector<uint32_t>>> by_chunks;
    for (const auto& entry : chunks_of_bit) {
        auto group = by_chunks.begin();
        while (group != by_chunks.end() && group->first != entry.second) ++group;
        if (group == by_chunks.end()) group = by_chunks.insert(by_chunks.end(), {entry.second, {}});
        group->second.push_back(entry.first);
    }
    std::string text;
    for (const auto& [group_chunks, bits] : by_chunks) {
        text += text.empty() ? "" : "; ";
        text += bits.size() == 1 ? "data bit " : "data bits ";
        const std::string addresses = number_ranges(group_chunks, slice_bits, g.depth - 1);
        const bool one = addresses.find_first_of("-,") == std::string::npos;
        text += number_ranges(bits, 1, g.width - 1) + (one ? " at address " : " at addresses ") + addresses;
    }
    return text;
}

std::vector<slice> fill_slices(rom_geometry g, uint32_t seed, uint32_t* chain_end) {
    if (g.width > chain_link_bits || g.depth == 0) return image_slices(fill_image(g, seed, chain_end), g);
    const uint32_t chunks = chunk_count(g);
    std::vector<slice> slices(std::size_t{g.width} * chunks);
    // Word a of the fill is link a + 1: step s holds words 128s to 128s + 127,
    // in block 2s and 2s + 1 of the slices' words (a slice has four, so both
    // are there). The last step's are cut at the depth (image_slices reads
    // past it as 0).
    constexpr uint32_t blocks_per_slice = slice_bits / chain_block_links;
    const auto store = [&](const chain_planes& p, uint32_t step, const chain_plane& mask) {
        const uint32_t b = chain_plane_blocks * step;
        for (uint32_t j = 0; j < g.width; ++j) {
            slice& s = slices[std::size_t{j} * chunks + b / blocks_per_slice];
            const chain_plane bits = p[j] & mask;
            for (uint32_t i = 0; i < chain_plane_blocks; ++i) s.bits[b % blocks_per_slice + i] = bits[i];
        }
    };
    const uint32_t steps = (g.depth + chain_plane_links - 1) / chain_plane_links;
    chain_planes p = first_chain_planes(seed);
    for (uint32_t step = 0; step + 1 < steps; ++step) {
        store(p, step, ~chain_plane{});
        p = chain_planes_on(p);
    }
    const uint32_t last = g.depth - 1 - (steps - 1) * chain_plane_links;  // the last word, in the last step
    chain_plane mask{};
    for (uint32_t i = 0; i < chain_plane_blocks; ++i) {
        const uint32_t first = i * chain_block_links;
        mask[i] = last >= first + chain_block_links - 1 ? ~uint64_t{0}
                  : last < first                  ? 0
                                                  : (uint64_t{2} << (last - first)) - 1;
    }
    store(p, steps - 1, mask);
    if (chain_end) {
        uint32_t x = 0;
        for (uint32_t j = 0; j < chain_link_bits; ++j)
            x |= static_cast<uint32_t>(p[j][last / chain_block_links] >> (last % chain_block_links) & 1) << j;
        *chain_end = x;
    }
    return slices;
}
