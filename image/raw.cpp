/*
 * Converts between a raw binary file and the ROM image, which holds each word least significant
 * byte first. parse_raw settles the file's size, brings big-endian words into image order and only
 * then looks for bits above the width, since that search expects each word's top byte last.
 * write_raw makes the reverse trip and checks nothing.
 */
#include <algorithm>

#include "hex-text.h"
#include "image-formats.h"
#include "image-text.h"

// A raw image: the words one after the other, each word's bytes least
// significant first (most significant first with big_endian).
image_result parse_raw(const std::vector<uint8_t>& content, rom_geometry g, bool big_endian) {
    image_result result;
    const uint32_t bytes = word_bytes(g);
    if (content.empty()) {
        result.error = "empty: a raw image holds at least one word";
        return result;
    }
    if (content.size() > image_bytes(g)) {
        result.error = "byte " + std::to_string(image_bytes(g)) + ": more words than the ROM's " +
                       std::to_string(g.depth) + " (" + std::to_string(image_bytes(g)) + " bytes of " +
                       std::to_string(bytes) + " per word; the file has " + std::to_string(content.size()) +
                       "): check -g";
        return result;
    }
    // The loops below step a whole word at a time and rely on this: a ragged tail would send the
    // reversal past the end.
    if (content.size() % bytes != 0) {
        result.error = std::to_string(content.size()) + " bytes, not a whole number of " + std::to_string(bytes) +
                       "-byte words (the last word has " + std::to_string(content.size() % bytes) + ")";
        return result;
    }
    result.image = content;
    if (big_endian)
        for (std::size_t at = 0; at < content.size(); at += bytes)
            std::reverse(result.image.begin() + static_cast<std::ptrdiff_t>(at),
                         result.image.begin() + static_cast<std::ptrdiff_t>(at + bytes));
    // A width of whole bytes has no bits above it to look at.
    const uint8_t above = bits_above(g);
    // Starts at the first word's top byte and visits one byte a word: 2, 5, 8 for 3-byte words.
    for (std::size_t at = bytes - 1; above != 0 && at < content.size(); at += bytes) {
        if ((result.image[at] & above) != 0) {
            // The message gives the offset in the file, where a big-endian word has its top byte
            // first: with 4-byte words, at 7 becomes byte 4.
            const std::size_t top = big_endian ? at + 1 - bytes : at;
            result.error = "byte " + std::to_string(top) + ": word " + std::to_string(at / bytes) +
                           " has bits above the " + std::to_string(g.width) + "-bit width (top byte " +
                           hex_text(result.image[at]) + "): check -g";
            result.image.clear();
            return result;
        }
    }
    result.words_given = static_cast<uint32_t>(content.size() / bytes);
    // A short file is padded with zero words, so words_given is taken from the file's size, not
    // the image's.
    result.image.resize(image_bytes(g));
    return result;
}

std::vector<uint8_t> write_raw(const std::vector<uint8_t>& image, rom_geometry g, bool big_endian) {
    std::vector<uint8_t> content = image;
    const uint32_t bytes = word_bytes(g);
    // Reversing twice restores a word, so parse_raw with the same flag undoes this.
    if (big_endian)
        for (std::size_t at = 0; at + bytes <= content.size(); at += bytes)
            std::reverse(content.begin() + static_cast<std::ptrdiff_t>(at),
                         content.begin() + static_cast<std::ptrdiff_t>(at + bytes));
    return content;
}
