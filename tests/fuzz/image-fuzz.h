// The check every image reader's harness makes: the first four input bytes
// choose the ROM's geometry, the byte order and --base (up to 2^64 - 1, and
// where the ROM's last byte is the last of 32 or 64 bits, or just past it),
// the rest is the file. Whatever the reader accepts is an image of the
// geometry, within the width; a ROM past 2^64 - 1 is never accepted; and
// where the format can address the ROM, its writer's file, read back with
// the same settings, gives the same words.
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
    const uint64_t rom_bytes = image_bytes(g);
    const std::array<uint64_t, 8> bases{0,
                                        0x80000000,
                                        0x10,
                                        0xFFFF0,
                                        0x100000000 - rom_bytes,
                                        0x100000000 - rom_bytes + 1,
                                        0 - rom_bytes,
                                        0 - rom_bytes + 1};
    const image_settings settings{format, bases[data[3] >> 1 & 7], (data[3] & 1) != 0};
    const bool past_addresses = settings.base > UINT64_MAX - (rom_bytes - 1);
    const std::vector<uint8_t> file(data + 4, data + size);

    const image_result read = parse_image(format, file, g, settings);
    const bool addressed =
        format == image_format::intel_hex || format == image_format::srec || format == image_format::elf;
    fuzz_require(!(addressed && past_addresses) || !read.error.empty(), "a ROM past 2^64 - 1 was placed");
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

    if (!unaddressable(format, g, settings).empty()) return 0;
    const std::vector<uint8_t> written = write_image(format, read.image, g, settings);
    const image_result again = parse_image(format, written, g, settings);
    fuzz_require(again.error.empty(), "the writer's file is refused by its reader");
    fuzz_require(again.image == read.image, "the writer's file reads back as other words");
    fuzz_require(again.words_given == g.depth, "the writer's file does not give every word");
    return 0;
}
