// A block RAM's ROM slices (rom-slices.h): a block RAM (256 rows of 16 bits,
// device.h) splits into 16 slices in each of its four port geometries, each
// slice one lane of the rows as yosys lays the lanes (lane_order).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "device.h"
#include "pattern.h"
#include "rom-slices.h"

// In every port geometry a block RAM holds one slice per bit of its row.
inline constexpr uint32_t slices_per_bram = bram_row_bits;
static_assert(slice_bits == bram_bits / slices_per_bram);

using bram_rows_16 = std::array<uint16_t, bram_rows>;
// A block RAM's rows wherever they are kept (an array, or the engine's words).
using bram_rows_view = std::span<const uint16_t, bram_rows>;
using bram_rows_span = std::span<uint16_t, bram_rows>;

// "256 x 16" and so on: the port geometry as the synthesis tool names it.
[[nodiscard]] std::string port_geometry_name(uint32_t k);

// Slice n (0 to 15) of a block RAM in port geometry k (P = 2^k addresses to
// a row, device.h) has lane base t = n - n % P and part q = n % P. Its bit at
// address a = o * P + i is bit t + lane_order[k][i] of row (256 / P) * q + o.
[[nodiscard]] slice bram_slice(bram_rows_view rows, uint32_t k, uint32_t n);

// All 16 slices of port geometry k, as bram_slice takes each; in 256 x 16
// far quicker than one at a time.
[[nodiscard]] std::array<slice, slices_per_bram> bram_slices(bram_rows_view rows, uint32_t k);

// Addresses 0 to 15 (slice_head) of all 16 slices of port geometry k.
[[nodiscard]] std::array<uint16_t, slices_per_bram> bram_slice_heads(bram_rows_view rows, uint32_t k);

// Writes s as slice n of port geometry k into rows; every other bit stays.
void write_slice(bram_rows_span rows, uint32_t k, uint32_t n, const slice& s);

// Writes *lanes[n] as slice n of port geometry k for every lane n given (not
// null), each row once; the bits of the other lanes stay.
void write_slices(bram_rows_span rows, uint32_t k, const std::array<const slice*, slices_per_bram>& lanes);
