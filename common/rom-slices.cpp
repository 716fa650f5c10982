#include "rom-slices.h"

#include <algorithm>
#include <map>

#include "bit-transpose.h"
#include "fill-planes.h"
#include "number-ranges.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

std::string describe_data_bits(const std::vector<uint32_t>& bits) {
    return (bits.size() == 1 ? "data bit " : "data bits ") + number_ranges(bits);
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
