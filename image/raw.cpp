#include "image-file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "hex-text.h"
#include "image-text.h"

image_result parse_raw(const std::vector<uint8_t>& content, rom_geometry g) {
    image_result result;
    const uint32_t bytes = word_bytes(g);
    if (content.size() > image_bytes(g)) {
        result.error = "byte " + std::to_string(image_bytes(g)) + ": more words than the ROM's " +
                       std::to_string(g.depth) + " (" + std::to_string(image_bytes(g)) + " bytes of " +
                       std::to_string(bytes) + " per word; the file has " + std::to_string(content.size()) +
                       "): check -g";
        return result;
    }
    for (std::size_t at = bytes - 1; at < content.size(); at += bytes) {
        if ((content[at] & bits_above(g)) != 0) {
            result.error = "byte " + std::to_string(at) + ": word " + std::to_string(at / bytes) +
                           " has bits above the " + std::to_string(g.width) + "-bit width (top byte " +
                           hex_text(content[at]) + "): check -g";
            return result;
        }
    }
    result.image = content;
    result.image.resize(image_bytes(g));
    return result;
}
