// An EBR's ROM slices (rom-slices.h): in each of its six port widths
// (ebr-layout.h) an EBR of 2048 nine-bit words holds width x depth / 256
// slices, each one port bit over 256 consecutive addresses. Lane n of a port
// is port bit n / (depth / 256) over addresses 256 * (n % (depth / 256)) on,
// so a ROM slice (r, c) of ebr-layout.h puts ROM bit first_bit + j, chunk
// first_address / 256 + i at lane j * (depth / 256) + i.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ecp5/device.h"
#include "ecp5/ebr-layout.h"
#include "rom-slices.h"

namespace ecp5 {

static_assert(port_layouts[5].depth % slice_bits == 0, "every port's depth is whole slices");

// 1024 addresses of a 18-bit port hold 4 chunks of 256.
[[nodiscard]] constexpr uint32_t port_chunks(const port_layout& port) { return port.depth / slice_bits; }
[[nodiscard]] constexpr uint32_t port_lanes(const port_layout& port) {
    return port.width * port_chunks(port);
}

// "1024 x 18": the port geometry as the synthesis tool names it.
[[nodiscard]] std::string port_name(const port_layout& port);

// Every lane of the port, lane n as the header says.
[[nodiscard]] std::vector<slice> ebr_slices(const ebr_contents& words, const port_layout& port);

// Writes *lanes[n] as lane n for every lane given (not null); every other bit
// of the EBR stays, the ninth bit of each word included where the port uses
// eight.
void write_ebr_slices(ebr_contents& words, const port_layout& port, std::span<const slice* const> lanes);

// The port bit and the chunk (of 256 addresses) of lane n.
struct lane_at {
    uint32_t bit = 0;
    uint32_t chunk = 0;
};
[[nodiscard]] constexpr lane_at lane_of(const port_layout& port, uint32_t n) {
    return {n / port_chunks(port), n % port_chunks(port)};
}

}  // namespace ecp5
