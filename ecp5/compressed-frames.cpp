/*
 * Expands one coded frame bit by bit until it has the wanted number of bytes, then reports where
 * the next byte-aligned data begins.
 */
#include "ecp5/compressed-frames.h"

namespace ecp5 {

namespace {

// The stream's bits from a byte on, most significant first.
struct bit_reader {
    std::span<const uint8_t> stream;
    uint64_t bit = 0;  // counted from the stream's first byte

    // take() does not test the end itself, so each take is preceded by this.
    [[nodiscard]] bool has(uint32_t count) const { return bit + count <= uint64_t{stream.size()} * 8; }
    uint32_t take(uint32_t count) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < count; ++i, ++bit)
            value = value << 1 | ((stream[static_cast<std::size_t>(bit / 8)] >> (7 - bit % 8)) & 1u);
        return value;
    }
};

}  // namespace

std::optional<decoded_frame> decode_compressed_frame(std::span<const uint8_t> stream, uint32_t offset,
                                                     uint32_t frame_bytes,
                                                     const compression_dictionary& dictionary) {
    bit_reader in{stream, uint64_t{offset} * 8};
    decoded_frame frame;
    frame.bytes.reserve(frame_bytes);
    // Each round yields exactly one byte, so the loop ends on the byte count, not on a mark in the
    // stream.
    while (frame.bytes.size() < frame_bytes) {
        if (!in.has(1)) return std::nullopt;
        if (in.take(1) == 0) {
            frame.bytes.push_back(0);
            continue;
        }
        if (!in.has(1)) return std::nullopt;
        if (in.take(1) == 1) {
            if (!in.has(8)) return std::nullopt;
            frame.bytes.push_back(static_cast<uint8_t>(in.take(8)));
            continue;
        }
        if (!in.has(4)) return std::nullopt;
        const bool from_dictionary = in.take(1) == 1;
        const uint32_t index = in.take(3);
        // The bits 100 101 give index 5 and so the byte 0x20.
        frame.bytes.push_back(from_dictionary ? dictionary[index] : static_cast<uint8_t>(1u << index));
    }
    // Rounds up to a whole byte: stopping at bit 83 gives 11, which skips the unused bits of byte
    // 10.
    frame.end = static_cast<uint32_t>((in.bit + 7) / 8);
    return frame;
}

}  // namespace ecp5
