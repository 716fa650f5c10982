// The check every image reader's harness makes: the first four input bytes
// choose the ROM's geometry, the byte order and --base, the rest is the file.
// Whatever the reader accepts is an image of the geometry, within the width,
// and the format's writer, read back by the reader with the same settings,
// gives the same words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pattern.h"
#include "fuzz-streams.h"
#include "image-file.h"

inline int fuzz_image_reader(image_format format, const uint8_t* data, std::size_t size) {
    if (size < 4) return -1;
    rom_geometry g;
    g.width = 1 + data[2];
    g.depth = 1 + (data[0] | uint32_t{data[1]} << 8) % 4096;
    if (g.depth * g.width > max_rom_bits) g.depth = max_rom_bits / g.width;
    constexpr std::array<uint64_t, 4> bases{0, 0x80000000, 0x10, 0xFFFF0};
    const image_settings settings{format, bases[data[3] >> 1 & 3], (data[3] & 1) != 0};
    const std::vector<uint8_t> file(data + 4, data + size);

    const image_result read = parse_image(format, file, g, settings);
    if (!read.error.empty()) {
        fuzz_require(read.image.empty(), "a refused file came with an image");
        return 0;
    }
    fuzz_require(read.image.size() == image_bytes(g), "an accepted image is not of the ROM's size");
    fuzz_require(read.words_given <= g.depth, "more words given than the ROM has");
    const uint32_t top = word_bytes(g) - 1;
    const auto above = static_cast<uint8_t>(g.width % 8 == 0 ? 0 : 0xFF << (g.width % 8));
    for (std::size_t at = top; at < read.image.size(); at += word_bytes(g))
        fuzz_require((read.image[at] & above) == 0, "an accepted word has bits above the width");

    const std::vector<uint8_t> written = write_image(format, read.image, g, settings);
    const image_result again = parse_image(format, written, g, settings);
    fuzz_require(again.error.empty(), "the writer's file is refused by its reader");
    fuzz_require(again.image == read.image, "the writer's file reads back as other words");
    fuzz_require(again.words_given == g.depth, "the writer's file does not give every word");
    return 0;
}
