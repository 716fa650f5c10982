#include "slices.h"

#include <algorithm>
#include <bit>

#include "bit-transpose.h"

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
std::array<uint16_t, slices_per_bram> slice_heads_of(bram_rows_view rows) {
    using G = geometry_of<K>;
    std::array<uint16_t, slices_per_bram> heads{};
    // Each lane's head gathered in a register, from the first rows of its part.
    for (uint32_t q = 0; q < G::p; ++q) {
        const uint16_t* first = &rows[G::rows_per_part * q];
#pragma GCC unroll 16
        for (uint32_t t = 0; t < slices_per_bram; t += G::p) {
            uint32_t head = 0;
#pragma GCC unroll 16
            for (uint32_t o = 0; o < head_bits / G::p; ++o)
                head |= uint32_t{group_table.gather[K][first[o] >> t & G::mask]} << (o * G::p);
            heads[t + q] = static_cast<uint16_t>(head);
        }
    }
    return heads;
}

template <uint32_t K>
slice slice_of(bram_rows_view rows, uint32_t n) {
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
void write_slices_of(bram_rows_span rows, const std::array<const slice*, slices_per_bram>& lanes) {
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

std::array<uint16_t, slices_per_bram> bram_slice_heads(bram_rows_view rows, uint32_t k) {
    switch (k) {
        case 0: return slice_heads_of<0>(rows);
        case 1: return slice_heads_of<1>(rows);
        case 2: return slice_heads_of<2>(rows);
        default: return slice_heads_of<3>(rows);
    }
}

// Slice n of geometry k: the group of each of its 256 / P rows, gathered
// into address order, P addresses at a time.
slice bram_slice(bram_rows_view rows, uint32_t k, uint32_t n) {
    switch (k) {
        case 0: return slice_of<0>(rows, n);
        case 1: return slice_of<1>(rows, n);
        case 2: return slice_of<2>(rows, n);
        default: return slice_of<3>(rows, n);
    }
}

std::array<slice, slices_per_bram> bram_slices(bram_rows_view rows, uint32_t k) {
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

void write_slice(bram_rows_span rows, uint32_t k, uint32_t n, const slice& s) {
    std::array<const slice*, slices_per_bram> lanes{};
    lanes[n] = &s;
    write_slices(rows, k, lanes);
}

// In 256 x 16 every row holds one address of all 16 slices: bit n of row a
// is bit a of slice n, the slices transposed eight addresses of eight
// slices at a time.
void write_slices_256x16(bram_rows_span rows, const std::array<const slice*, slices_per_bram>& lanes) {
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

void write_slices(bram_rows_span rows, uint32_t k, const std::array<const slice*, slices_per_bram>& lanes) {
    switch (k) {
        case 0: return write_slices_256x16(rows, lanes);
        case 1: return write_slices_of<1>(rows, lanes);
        case 2: return write_slices_of<2>(rows, lanes);
        default: return write_slices_of<3>(rows, lanes);
    }
}
