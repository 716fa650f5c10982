// The code ecppack --compress sends configuration frames in: a prefix code
// per byte, "0" a zero byte, "100" and 3 bits a byte with that one bit set,
// "101" and 3 bits the dictionary's byte of that index, "11" and 8 bits the
// byte itself; each frame starts on a byte boundary and ends padded with
// zero bits. The stream gives no length, so a frame's end is found by
// decoding it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ecp5 {

// The eight bytes of LSC_WRITE_COMP_DIC by their index (it sends index 7 first).
using compression_dictionary = std::array<uint8_t, 8>;

struct decoded_frame {
    uint32_t end = 0;            // the offset of the first byte after the frame
    std::vector<uint8_t> bytes;  // the frame as sent uncompressed, padding included
};

// The frame of frame_bytes bytes coded from offset on, or nothing when the
// stream ends first.
[[nodiscard]] std::optional<decoded_frame> decode_compressed_frame(std::span<const uint8_t> stream,
                                                                   uint32_t offset, uint32_t frame_bytes,
                                                                   const compression_dictionary& dictionary);

}  // namespace ecp5
